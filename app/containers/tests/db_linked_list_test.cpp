#include "app/containers/db_linked_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using List = DbLinkedList<std::string>;

std::vector<std::string> Forward(const List& list) {
  std::vector<std::string> out;
  for (auto n = list.First(); list.IsValid(n); n = n->next) out.push_back(n->data);
  return out;
}

std::vector<std::string> Backward(const List& list) {
  std::vector<std::string> out;
  for (auto n = list.Last(); list.IsValid(n); n = n->previous) out.push_back(n->data);
  return out;
}

// Both directions agree, so the ring is intact.
void ExpectOrder(const List& list, std::vector<std::string> expected) {
  EXPECT_EQ(Forward(list), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Backward(list), expected);
}

TEST(DbLinkedListTest, EmptyListIsItsSentinel) {
  List list;
  EXPECT_EQ(list.First(), list.Last());
  EXPECT_FALSE(list.IsValid(list.First()));
  list.Remove(list.First());  // the sentinel: nothing
  list.MoveFront(list.Last());
  ExpectOrder(list, {});
  list.PushBack("a");
  list.Remove(list.First()->previous);  // the sentinel again
  ExpectOrder(list, {"a"});
}

TEST(DbLinkedListTest, PushesAndMoves) {
  List list;
  auto a = list.PushBack("a");
  auto b = list.PushBack("b");
  list.MoveFront(b);
  ExpectOrder(list, {"b", "a"});

  auto c = list.PushFront("c");
  ExpectOrder(list, {"c", "b", "a"});
  list.MoveBack(c);
  ExpectOrder(list, {"b", "a", "c"});
  list.MoveBack(c);   // already last
  list.MoveFront(b);  // already first
  ExpectOrder(list, {"b", "a", "c"});
  list.MoveFront(a);
  ExpectOrder(list, {"a", "b", "c"});
  EXPECT_EQ(list.First(), a);
  EXPECT_EQ(list.Last(), c);
}

TEST(DbLinkedListTest, RemoveClearsTheNodeAndIgnoresItAfterwards) {
  List list;
  auto a = list.PushBack("a");
  auto b = list.PushBack("b");
  auto c = list.PushBack("c");
  list.Remove(b);
  ExpectOrder(list, {"a", "c"});
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(b->previous, nullptr);
  EXPECT_EQ(b->data, "");

  list.Remove(b);  // removed twice
  list.MoveFront(b);
  list.MoveBack(b);
  ExpectOrder(list, {"a", "c"});

  list.Remove(list.First());  // a handle that is also a link
  ExpectOrder(list, {"c"});
  list.Remove(c);
  ExpectOrder(list, {});
  list.Remove(nullptr);
  list.MoveBack(nullptr);
}

TEST(DbLinkedListTest, NodesOfAnotherListAreRelinkedOrIgnored) {
  List one;
  List two;
  auto a = one.PushBack("a");
  auto b = one.PushBack("b");
  auto x = two.PushBack("x");

  two.Remove(a);  // linked in another list: ignored
  ExpectOrder(one, {"a", "b"});
  ExpectOrder(two, {"x"});

  two.MoveFront(a);  // unlinked from its list, linked here
  ExpectOrder(one, {"b"});
  ExpectOrder(two, {"a", "x"});
  two.MoveBack(b);
  ExpectOrder(one, {});
  ExpectOrder(two, {"a", "x", "b"});

  one.MoveFront(two.First()->previous);  // another list's sentinel: ignored
  ExpectOrder(one, {});
  two.Remove(b);
  ExpectOrder(two, {"a", "x"});
}

TEST(DbLinkedListTest, DestroyedListLeavesItsNodesAsRemoved) {
  List survivor;
  List::Node kept;
  {
    List doomed;
    kept = doomed.PushBack("k");
    doomed.PushBack("other");
  }
  EXPECT_EQ(kept->data, "k");
  survivor.MoveFront(kept);  // no longer linked anywhere: ignored
  survivor.Remove(kept);
  ExpectOrder(survivor, {});
}

TEST(DbLinkedListTest, RemovedNodesAreReusedByLaterPushes) {
  List list;
  auto a = list.PushBack("a");
  const auto* address = a.get();
  list.Remove(a);
  a.reset();
  auto b = list.PushBack("b");
  EXPECT_EQ(b.get(), address);
  EXPECT_EQ(b->data, "b");
}

// A handle kept across Remove names the element it was pushed for: once a later push reuses
// its node, the stale handle reaches neither that new element nor the list.
TEST(DbLinkedListTest, StaleHandlesOfReusedNodesDoNothing) {
  List list;
  auto a = list.PushBack("a");
  auto stale = list.PushBack("b");
  list.Remove(stale);
  auto c = list.PushBack("c");  // takes the node "b" had
  ASSERT_EQ(c.get(), stale.get());
  list.Remove(stale);
  list.MoveFront(stale);
  ExpectOrder(list, {"a", "c"});
  list.PushFront("d");
  list.MoveBack(stale);
  ExpectOrder(list, {"d", "a", "c"});
  EXPECT_NE(stale, c);
  list.Remove(c);  // the current handle still works
  ExpectOrder(list, {"d", "a"});
  list.Remove(a);
  ExpectOrder(list, {"d"});
}

}  // namespace
