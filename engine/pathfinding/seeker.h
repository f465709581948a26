#pragma once
// Path finding: a grid of walkable cells and a seeker component that searches it.
//
// A PathGrid lies in the world's x-z plane: cell (x, z) covers
// [origin.x + x * cellSize, origin.x + (x + 1) * cellSize) and likewise in z; a world point
// belongs to the cell it falls in (y is ignored). Moves go to the eight neighbours; a diagonal
// move is allowed only when both cells beside it are walkable (no corner cutting). The search
// is A* with the octile distance, costs in cells (1 straight, sqrt 2 diagonal).
//
// A Seeker searches its graph, or without one gives the straight path [start, end]. StartPath
// runs the search in a frame task of the seeker: the result is handed to the callback on the
// main thread in a later frame, never inside StartPath. A seeker runs one search at a time:
// StartPath cancels the running one first. Cancel drops the running search and its callback
// (released at once, never called). Destroying the seeker cancels too. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/math/vector.h"
#include "engine/tasks/frame_task.h"

namespace vorta {

// The result of one search.
class Path {
 public:
  // Waypoints from start to end: the start point, the centres of the cells between, the end
  // point. Empty when the search failed.
  std::vector<Vector3> vectorPath;
  bool error = false;
  std::string errorLog;
};

class PathGrid {
 public:
  // The most cells a grid may have (4096 x 4096): a search keeps nine bytes per cell.
  static constexpr int64_t kMaxCells = int64_t{1} << 24;

  // Every cell walkable. Width and depth must be at least 1 with at most kMaxCells cells, and
  // the cell size positive and finite (ArgumentError otherwise).
  PathGrid(int width, int depth, float cellSize, Vector3 origin = {});

  int Width() const { return width_; }
  int Depth() const { return depth_; }
  float CellSize() const { return cell_size_; }
  Vector3 Origin() const { return origin_; }
  bool InGrid(int x, int z) const { return x >= 0 && z >= 0 && x < width_ && z < depth_; }
  // False outside the grid.
  bool IsWalkable(int x, int z) const;
  // Cells outside the grid are ignored.
  void SetWalkable(int x, int z, bool walkable);
  // The cell a world point falls in (may lie outside the grid).
  void CellOf(Vector3 world, int& x, int& z) const;
  // The world centre of a cell, at the origin's height.
  Vector3 CellCentre(int x, int z) const;

 private:
  int width_;
  int depth_;
  float cell_size_;
  Vector3 origin_;
  std::vector<uint8_t> walkable_;
};

class Seeker : public Behaviour {
 public:
  VORTA_OBJECT_TYPE("Vorta.Seeker")
  using Callback = std::function<void(std::shared_ptr<Path>)>;

  Seeker();
  ~Seeker() override;

  // The graph searched (shared; it must not change while a search runs). Null: straight paths.
  void SetGraph(std::shared_ptr<const PathGrid> graph) { graph_ = std::move(graph); }
  const std::shared_ptr<const PathGrid>& Graph() const { return graph_; }
  // Grid cells expanded per frame before the search waits for the next one (at least 1).
  int nodesPerFrame = 2000;

  // Cancels a running search, then starts one from start to end.
  void StartPath(Vector3 start, Vector3 end, Callback callback);
  // Drops the running search and its callback; nothing when none runs. `abort` is accepted
  // for callers that pass it and changes nothing: a dropped search never reports.
  void Cancel(bool abort = true);
  bool IsSearching() const { return task_.IsRunning(); }

  // The search itself, at once (tools and tests).
  static std::shared_ptr<Path> FindPath(const PathGrid* graph, Vector3 start, Vector3 end);

  void OnDestroyed() override;

 private:
  FrameTask task_;
  Callback callback_;
  uint64_t search_ = 0;  // the number of the running search
  std::shared_ptr<const PathGrid> graph_;
};

// Registers Seeker by name, so templates and scene data can carry it.
void RegisterPathfindingComponents(ComponentRegistry& registry);

}  // namespace vorta
