/*
 * Finds paths over a grid of walkable cells with A*, either in one call or in slices spread over
 * frames. GridSearch holds the whole state of one search: FindPath steps it to the end, while
 * StartPath gives it to the RunSearch task, which steps it by a budget each frame and then
 * delivers the result. search_ numbers the requests, so a result that arrives after a cancel or a
 * newer start is dropped. A failed search yields a Path with its error set and does not throw.
 */
#include "engine/pathfinding/seeker.h"

#include <cmath>
#include <limits>
#include <queue>
#include <string>
#include <utility>

#include "engine/tasks/enumerator.h"
#include "engine/types/errors.h"

namespace vorta {

PathGrid::PathGrid(int width, int depth, float cellSize, Vector3 origin)
    : width_(width), depth_(depth), cell_size_(cellSize), origin_(origin) {
  if (width < 1 || depth < 1) throw ArgumentError("a path grid needs at least one cell", "width");
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits and pass the limit.
  if (int64_t{width} * depth > kMaxCells) {
    throw ArgumentError("a path grid has at most " + std::to_string(kMaxCells) + " cells, not " +
                            std::to_string(int64_t{width} * depth),
                        "width");
  }
  if (!std::isfinite(cellSize) || cellSize <= 0) {
    throw ArgumentError("the cell size must be a positive number", "cellSize");
  }
  walkable_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(depth), 1);
}

bool PathGrid::IsWalkable(int x, int z) const {
  // Cells are stored row by row along x. The bounds test comes first, so a cell outside the grid
  // counts as blocked and is never read.
  return InGrid(x, z) && walkable_[static_cast<std::size_t>(z) * width_ + x] != 0;
}

void PathGrid::SetWalkable(int x, int z, bool walkable) {
  if (InGrid(x, z)) walkable_[static_cast<std::size_t>(z) * width_ + x] = walkable ? 1 : 0;
}

void PathGrid::CellOf(Vector3 world, int& x, int& z) const {
  // Rounds down and not towards zero: an offset of -0.5 with cells of size 1 gives -1, outside the
  // grid, where truncation would give cell 0. The limits come before the cast because converting a
  // double that does not fit an int is undefined.
  auto cell = [this](float offset) {
    double c = std::floor(static_cast<double>(offset) / cell_size_);
    if (!(c > -1e9)) return -1;  // NaN and far outside
    return c > 1e9 ? std::numeric_limits<int>::max() : static_cast<int>(c);
  };
  x = cell(world.x - origin_.x);
  z = cell(world.z - origin_.z);
}

Vector3 PathGrid::CellCentre(int x, int z) const {
  return {origin_.x + (static_cast<float>(x) + 0.5f) * cell_size_, origin_.y,
          origin_.z + (static_cast<float>(z) + 0.5f) * cell_size_};
}

namespace {

constexpr float kDiagonal = 1.41421356f;

std::shared_ptr<Path> Failed(std::string why) {
  auto path = std::make_shared<Path>();
  path->error = true;
  path->errorLog = std::move(why);
  return path;
}

// An A* search over a grid that can be run in slices.
class GridSearch {
 public:
  GridSearch(std::shared_ptr<const PathGrid> grid, Vector3 start, Vector3 end)
      : grid_(std::move(grid)), start_(start), end_(end) {
    // Without a grid the answer is the straight line. A result set in this constructor makes the
    // first Step return true without searching.
    if (!grid_) {
      result_ = std::make_shared<Path>();
      result_->vectorPath = {start, end};
      return;
    }
    grid_->CellOf(start, sx_, sz_);
    grid_->CellOf(end, ex_, ez_);
    if (!grid_->IsWalkable(sx_, sz_)) {
      result_ = Failed("the start point lies on no walkable cell");
    } else if (!grid_->IsWalkable(ex_, ez_)) {
      result_ = Failed("the end point lies on no walkable cell");
    } else {
      const std::size_t cells = static_cast<std::size_t>(grid_->Width()) * grid_->Depth();
      // Infinity lets the first route to a cell win the comparison in Expand, and -1 marks the
      // cell where Trace stops.
      cost_.assign(cells, std::numeric_limits<float>::infinity());
      from_.assign(cells, -1);
      closed_.assign(cells, 0);
      int s = Index(sx_, sz_);
      cost_[s] = 0;
      open_.push({Heuristic(sx_, sz_), s});
    }
  }

  // Expands at most `budget` cells; true once the result is known.
  bool Step(int budget) {
    while (!result_ && budget-- > 0) {
      if (open_.empty()) {
        result_ = Failed("no path joins the start and the end");
        break;
      }
      auto [f, cell] = open_.top();
      open_.pop();
      // Expand queues a cell again when it finds a cheaper route and leaves the old entry in
      // place; such leftovers are skipped here but still use up budget.
      if (closed_[cell]) continue;
      closed_[cell] = 1;
      const int x = cell % grid_->Width();
      const int z = cell / grid_->Width();
      // The end is recognised when it is taken from the queue, not when it is added, since a
      // cheaper route could still turn up in between.
      if (x == ex_ && z == ez_) {
        result_ = Trace(cell);
        break;
      }
      Expand(x, z);
    }
    return result_ != nullptr;
  }

  std::shared_ptr<Path> Result() const { return result_; }

 private:
  struct Open {
    float f;
    int cell;
    // Used with std::greater, this puts the lowest f on top. Equal f falls back to the lower cell
    // index, so the same grid gives the same path each time.
    bool operator>(const Open& o) const { return f > o.f || (f == o.f && cell > o.cell); }
  };

  int Index(int x, int z) const { return z * grid_->Width() + x; }

  // The cost on an open grid: as many diagonal steps as fit, the rest straight. For dx 5 and dz 2
  // that is 5 + 0.414 * 2 = 5.83, the same as 3 straight and 2 diagonal steps. Walls only make the
  // way longer, so it does not overestimate beyond float rounding.
  float Heuristic(int x, int z) const {
    const float dx = static_cast<float>(std::abs(x - ex_));
    const float dz = static_cast<float>(std::abs(z - ez_));
    return std::max(dx, dz) + (kDiagonal - 1) * std::min(dx, dz);
  }

  void Expand(int x, int z) {
    const int here = Index(x, z);
    for (int dz = -1; dz <= 1; ++dz) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dz == 0) continue;
        const int nx = x + dx;
        const int nz = z + dz;
        if (!grid_->IsWalkable(nx, nz)) continue;
        // A diagonal step needs both cells beside it walkable, or the path would cut across a
        // blocked corner.
        if (dx != 0 && dz != 0 &&
            (!grid_->IsWalkable(x + dx, z) || !grid_->IsWalkable(x, z + dz))) {
          continue;
        }
        const int next = Index(nx, nz);
        const float cost = cost_[here] + (dx != 0 && dz != 0 ? kDiagonal : 1.0f);
        if (closed_[next] || cost >= cost_[next]) continue;
        cost_[next] = cost;
        from_[next] = here;
        open_.push({cost + Heuristic(nx, nz), next});
      }
    }
  }

  // Follows from_ back from the end cell, so the list is in reverse and is read from its tail. The
  // exact start and end points stand in for the centres of their cells: three cells give start,
  // one centre, end; a single cell gives just start and end.
  std::shared_ptr<Path> Trace(int cell) const {
    std::vector<int> cells;
    for (int c = cell; c != -1; c = from_[c]) cells.push_back(c);
    auto path = std::make_shared<Path>();
    path->vectorPath.push_back(start_);
    // The cells between the start and end cells, start first.
    for (std::size_t i = cells.size(); i-- > 0;) {
      if (i == cells.size() - 1 || i == 0) continue;
      path->vectorPath.push_back(
          grid_->CellCentre(cells[i] % grid_->Width(), cells[i] / grid_->Width()));
    }
    path->vectorPath.push_back(end_);
    return path;
  }

  std::shared_ptr<const PathGrid> grid_;
  Vector3 start_, end_;
  int sx_ = 0, sz_ = 0, ex_ = 0, ez_ = 0;
  std::vector<float> cost_;
  std::vector<int> from_;
  std::vector<uint8_t> closed_;
  std::priority_queue<Open, std::vector<Open>, std::greater<>> open_;
  std::shared_ptr<Path> result_;
};

}  // namespace

Seeker::Seeker() = default;
Seeker::~Seeker() = default;

std::shared_ptr<Path> Seeker::FindPath(const PathGrid* graph, Vector3 start, Vector3 end) {
  // A non-owning view: the caller keeps the grid alive for the call.
  std::shared_ptr<const PathGrid> view(graph, [](const PathGrid*) {});
  GridSearch search(graph ? view : nullptr, start, end);
  while (!search.Step(std::numeric_limits<int>::max())) {
  }
  return search.Result();
}

namespace {

// The parameters are taken by value because the coroutine outlives the StartPath call that creates
// it; references would dangle after the first yield.
Enumerator RunSearch(std::shared_ptr<GridSearch> search, int budget,
                     std::function<void(std::shared_ptr<Path>)> deliver) {
  co_yield nullptr;  // results come in a later frame, never inside StartPath
  while (!search->Step(budget)) co_yield nullptr;
  deliver(search->Result());
}

}  // namespace

void Seeker::StartPath(Vector3 start, Vector3 end, Callback callback) {
  // Ends an earlier search, whose callback is then never called.
  Cancel(true);
  const uint64_t id = ++search_;
  callback_ = std::move(callback);
  auto search = std::make_shared<GridSearch>(graph_, start, end);
  // A budget below 1 would expand nothing and the task would never end, hence the lower bound.
  task_ = StartTask(RunSearch(std::move(search), std::max(1, nodesPerFrame),
                              [this, id](std::shared_ptr<Path> path) {
                                if (id != search_) return;
                                // Task and callback are cleared before the call so that the
                                // callback may start a new path; clearing them afterwards would
                                // wipe out the new search.
                                task_ = FrameTask();
                                Callback done = std::move(callback_);
                                callback_ = nullptr;
                                if (done) done(std::move(path));
                              }));
  if (task_.IsEmpty()) callback_ = nullptr;  // no player: nothing will report
}

void Seeker::Cancel(bool /*abort*/) {
  // Makes the id held by a pending delivery stale, in addition to stopping its task.
  ++search_;
  if (task_.IsRunning()) StopTask(task_);
  task_ = FrameTask();
  callback_ = nullptr;
}

// The delivery lambda holds a bare this, so the search must not outlast the component.
void Seeker::OnDestroyed() { Cancel(true); }

void RegisterPathfindingComponents(ComponentRegistry& registry) { registry.Register<Seeker>(); }

}  // namespace vorta
