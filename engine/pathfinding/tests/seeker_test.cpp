// The grid search and the seeker's frame-task delivery.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/pathfinding/seeker.h"
#include "engine/types/errors.h"
#include "testing/frame_stepper.h"

namespace {

using vorta::Path;
using vorta::PathGrid;
using vorta::Seeker;
using vorta::Vector3;

// 5 x 5 cells of size 1 with a wall at x = 2 for z = 0..3 (the gap is at z = 4).
std::shared_ptr<PathGrid> WalledGrid() {
  auto grid = std::make_shared<PathGrid>(5, 5, 1.0f);
  for (int z = 0; z < 4; ++z) grid->SetWalkable(2, z, false);
  return grid;
}

TEST(PathGrid, FindsAWayAroundTheWall) {
  auto grid = WalledGrid();
  auto path = Seeker::FindPath(grid.get(), {0.5f, 0, 0.5f}, {4.5f, 0, 0.5f});
  ASSERT_FALSE(path->error) << path->errorLog;
  EXPECT_EQ(path->vectorPath.front(), Vector3(0.5f, 0, 0.5f));
  EXPECT_EQ(path->vectorPath.back(), Vector3(4.5f, 0, 0.5f));
  // Through the gap: some waypoint lies in row z = 4, and none on a wall cell.
  bool throughGap = false;
  for (const Vector3& p : path->vectorPath) {
    int x = 0, z = 0;
    grid->CellOf(p, x, z);
    EXPECT_TRUE(grid->IsWalkable(x, z)) << x << "," << z;
    throughGap = throughGap || (x == 2 && z == 4);
  }
  EXPECT_TRUE(throughGap);
}

TEST(PathGrid, ReportsWhatCannotBeSearched) {
  auto grid = WalledGrid();
  // Blocked start, blocked end, outside the grid, and a closed wall.
  EXPECT_TRUE(Seeker::FindPath(grid.get(), {2.5f, 0, 0.5f}, {4.5f, 0, 0.5f})->error);
  EXPECT_TRUE(Seeker::FindPath(grid.get(), {0.5f, 0, 0.5f}, {2.5f, 0, 1.5f})->error);
  EXPECT_TRUE(Seeker::FindPath(grid.get(), {-3, 0, 0}, {4.5f, 0, 0.5f})->error);
  grid->SetWalkable(2, 4, false);
  auto closed = Seeker::FindPath(grid.get(), {0.5f, 0, 0.5f}, {4.5f, 0, 0.5f});
  EXPECT_TRUE(closed->error);
  EXPECT_TRUE(closed->vectorPath.empty());
  EXPECT_FALSE(closed->errorLog.empty());
  // Diagonal squeezes between two blocked cells are refused.
  PathGrid corner(2, 2, 1.0f);
  corner.SetWalkable(1, 0, false);
  corner.SetWalkable(0, 1, false);
  EXPECT_TRUE(Seeker::FindPath(&corner, {0.5f, 0, 0.5f}, {1.5f, 0, 1.5f})->error);
  EXPECT_THROW(PathGrid(0, 3, 1.0f), vorta::ArgumentError);
  EXPECT_THROW(PathGrid(3, 3, 0.0f), vorta::ArgumentError);
}

TEST(PathGrid, RefusesGridsPastTheCellLimit) {
  // A search holds arrays of the grid's size, indexed by int: larger grids are refused.
  EXPECT_NO_THROW(PathGrid(static_cast<int>(PathGrid::kMaxCells), 1, 1.0f));
  EXPECT_THROW(PathGrid(static_cast<int>(PathGrid::kMaxCells) + 1, 1, 1.0f), vorta::ArgumentError);
  EXPECT_THROW(PathGrid(4097, 4096, 1.0f), vorta::ArgumentError);
}

TEST(SeekerTest, DeliversInALaterFrameAndCancels) {
  testing_support::FrameStepper stepper;
  stepper.Frames(1);
  Seeker* seeker = vorta::SceneObject::Create("Seeker")->CreateComponent<Seeker>();
  seeker->SetGraph(WalledGrid());
  seeker->nodesPerFrame = 1;  // several frames per search

  std::vector<std::shared_ptr<Path>> first, second;
  seeker->StartPath({0.5f, 0, 0.5f}, {4.5f, 0, 0.5f}, [&](auto p) { first.push_back(p); });
  EXPECT_TRUE(first.empty());  // never inside StartPath
  EXPECT_TRUE(seeker->IsSearching());
  stepper.Frames(2);
  // A new search cancels the running one: only the second reports.
  seeker->StartPath({0.5f, 0, 0.5f}, {1.5f, 0, 0.5f}, [&](auto p) { second.push_back(p); });
  ASSERT_TRUE(stepper.RunUntil([&] { return !second.empty(); }));
  stepper.Frames(30);
  EXPECT_TRUE(first.empty());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_FALSE(second[0]->error);
  EXPECT_FALSE(seeker->IsSearching());

  // Cancel drops the callback; without a graph the path is straight.
  seeker->SetGraph(nullptr);
  int calls = 0;
  seeker->StartPath({0, 0, 0}, {9, 0, 9}, [&](auto) { ++calls; });
  seeker->Cancel(true);
  stepper.Frames(3);
  EXPECT_EQ(calls, 0);
  std::shared_ptr<Path> straight;
  seeker->StartPath({0, 0, 0}, {9, 0, 9}, [&](auto p) { straight = p; });
  stepper.Frames(2);
  ASSERT_TRUE(straight);
  EXPECT_EQ(straight->vectorPath, (std::vector<Vector3>{{0, 0, 0}, {9, 0, 9}}));

  // Destroying the seeker cancels its search (one that takes several frames).
  seeker->SetGraph(WalledGrid());
  seeker->StartPath({0.5f, 0, 0.5f}, {4.5f, 0, 0.5f}, [&](auto) { ++calls; });
  vorta::Destroy(&seeker->Owner());
  stepper.Frames(3);
  EXPECT_EQ(calls, 0);
}

}  // namespace
