/*
 * Tests linked lists that share one store of entries owned by their pool. The helpers fill a list
 * and read it back by enumeration, while the tests change lists at the ends, at the cursor and
 * through callbacks, then compare the order of values with the pool's entry count. A list carries
 * its own cursor, moved by Reset, MoveNext and range-for, and removals at that cursor must not
 * break the enumeration. The last tests cover the limits on lists and entries and the refusal of
 * releases that do not fit.
 */
#include "app/containers/linked_list_pool.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using SpecialCollection::LinkedListPool;
using SpecialCollection::RemoveResult;
using Pool = LinkedListPool<int>;
using List = Pool::LinkedList;

// The list is taken by non-const reference because enumerating it moves the cursor inside it.
// Calling this within another enumeration of the same list would disturb that one.
std::vector<int> Collect(List& list) {
  std::vector<int> out;
  for (int v : list) out.push_back(v);
  return out;
}

List* Filled(Pool& pool, std::initializer_list<int> values) {
  List* list = pool.New();
  for (int v : values) list->AddTail(v);
  return list;
}

TEST(LinkedListPoolTest, AddsAtBothEndsOverTheSharedStore) {
  Pool pool(8, 2);
  List* a = pool.New();
  List* b = pool.New();
  a->AddTail(2);
  a->AddHead(1);
  a->AddTail(3);
  // The entry for b comes from the same store as those of a, so the pool counts 3 + 1 = 4, yet
  // neither list sees the other's values.
  b->AddHead(9);
  EXPECT_EQ(Collect(*a), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Collect(*b), (std::vector<int>{9}));
  EXPECT_EQ(a->Count(), 3);
  EXPECT_EQ(pool.EntryCount(), 4);

  EXPECT_EQ(a->RemoveHead(), 1);
  EXPECT_EQ(a->RemoveTail(), 3);
  EXPECT_EQ(Collect(*a), (std::vector<int>{2}));
  EXPECT_EQ(a->RemoveTail(), 2);
  EXPECT_TRUE(Collect(*a).empty());
  a->AddTail(5);  // an emptied list links afresh
  EXPECT_EQ(Collect(*a), (std::vector<int>{5}));
  EXPECT_EQ(pool.EntryCount(), 2);
}

TEST(LinkedListPoolTest, RemoveTailThenEnumerateAndClear) {
  Pool pool(8, 1);
  List* list = Filled(pool, {1, 2});
  EXPECT_EQ(list->RemoveTail(), 2);
  EXPECT_EQ(Collect(*list), (std::vector<int>{1}));
  list->AddTail(3);  // the new tail follows the remaining element only
  EXPECT_EQ(Collect(*list), (std::vector<int>{1, 3}));
  EXPECT_EQ(list->RemoveTail(), 3);
  EXPECT_EQ(pool.EntryCount(), 1);
  list->Clear();
  EXPECT_EQ(pool.EntryCount(), 0);
  EXPECT_EQ(list->Count(), 0);
}

TEST(LinkedListPoolTest, EmptyListRemovesRaise) {
  Pool pool(4, 1);
  List* list = pool.New();
  // Both removals have the same signature, so one loop over member pointers checks them with the
  // same message.
  for (auto remove : {&List::RemoveHead, &List::RemoveTail}) {
    try {
      (list->*remove)();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "List is empty!");
    }
  }
  EXPECT_EQ(list->Count(), 0);
  // With no current element, RemoveCurrent returns an empty optional, where the two end removals
  // throw.
  EXPECT_FALSE(list->RemoveCurrent().has_value());
}

TEST(LinkedListPoolTest, RemovingAtTheCursorKeepsTheEnumerationGoing) {
  // Removing an element on its own turn must neither skip nor repeat another, so each case expects
  // all four values in seen and three in left.
  struct Case {
    const char* what;
    int removeAt;  // element whose turn removes it
    std::vector<int> seen;
    std::vector<int> left;
  };
  for (const Case& c :
       {Case{"head", 1, {1, 2, 3, 4}, {2, 3, 4}}, Case{"middle", 2, {1, 2, 3, 4}, {1, 3, 4}},
        Case{"tail", 4, {1, 2, 3, 4}, {1, 2, 3}}}) {
    Pool pool(8, 1);
    List* list = Filled(pool, {1, 2, 3, 4});
    std::vector<int> seen;
    // The range-for and RemoveCurrent work on the same cursor. When 2 is removed on its turn, the
    // next step must still reach 3.
    for (int v : *list) {
      seen.push_back(v);
      if (v == c.removeAt) {
        EXPECT_EQ(list->RemoveCurrent(), c.removeAt) << c.what;
      }
    }
    EXPECT_EQ(seen, c.seen) << c.what;
    EXPECT_EQ(Collect(*list), c.left) << c.what;
    EXPECT_EQ(pool.EntryCount(), 3) << c.what;
  }
}

TEST(LinkedListPoolTest, RemoveHeadAtTheCursorYieldsEveryFollowingElementOnce) {
  Pool pool(8, 1);
  List* list = Filled(pool, {1, 2, 3});
  std::vector<int> seen;
  list->Reset();
  while (list->MoveNext()) {
    seen.push_back(*list->Current());
    // The head is also the current element here, so its entry goes away under the cursor. The next
    // MoveNext must then yield the new head exactly once.
    list->RemoveHead();
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list->Count(), 0);
  EXPECT_FALSE(list->MoveNext());
  EXPECT_EQ(list->Current(), nullptr);
}

TEST(LinkedListPoolTest, CursorFaceBeforeDuringAndAfter) {
  Pool pool(8, 1);
  List* list = Filled(pool, {1, 2});
  // After Reset the cursor stands before the first element, so Current is null until MoveNext
  // succeeds.
  list->Reset();
  EXPECT_EQ(list->Current(), nullptr);
  ASSERT_TRUE(list->MoveNext());
  // Current points at the stored element, so writing 10 through it changes the list itself, as the
  // Collect below shows.
  EXPECT_EQ(*list->Current(), 1);
  *list->Current() = 10;
  ASSERT_TRUE(list->MoveNext());
  EXPECT_FALSE(list->MoveNext());
  EXPECT_FALSE(list->MoveNext());  // finished stays finished
  EXPECT_EQ(list->Current(), nullptr);
  EXPECT_EQ(Collect(*list), (std::vector<int>{10, 2}));

  list->Reset();
  list->MoveNext();
  list->MoveNext();
  EXPECT_EQ(list->RemoveTail(), 2);  // at the cursor: cleared and finished
  EXPECT_EQ(list->Current(), nullptr);
  EXPECT_FALSE(list->MoveNext());
}

TEST(LinkedListPoolTest, FindForms) {
  Pool pool(8, 1);
  List* list = Filled(pool, {1, 2, 3, 2});
  EXPECT_TRUE(list->Find([](const int& v) { return v == 3; }));
  EXPECT_FALSE(list->Find([](const int& v) { return v > 3; }));

  // The second callback supplies the replacement for the first match only: the 2 in second place
  // becomes 20, and the 2 at the end stays.
  EXPECT_TRUE(list->Find([](const int& v) { return v == 2; }, [](const int& v) { return v * 10; }));
  EXPECT_EQ(Collect(*list), (std::vector<int>{1, 20, 3, 2}));

  // The change remains even when the callback returns false: 1 becomes 101, which is not above
  // 110, and the search goes on to 20, which becomes 120 and ends it.
  const auto addUntil = [](int& v, const int& limit) {
    v += 100;
    return v > limit;
  };
  EXPECT_TRUE(list->Find(addUntil, 110));  // changes 1 and 20, stops at 20
  EXPECT_EQ(Collect(*list), (std::vector<int>{101, 120, 3, 2}));

  int result = -1;
  const auto above = [](const int& v, const int& limit) { return v > limit; };
  EXPECT_TRUE(list->Find(above, 110, result));
  EXPECT_EQ(result, 120);
  // A failed search overwrites the result with 0, so the 120 from the call before does not
  // survive.
  EXPECT_FALSE(list->Find(above, 500, result));
  EXPECT_EQ(result, 0);
}

TEST(LinkedListPoolTest, RemoveWorksOnTheStoredElements) {
  Pool pool(8, 1);
  List* list = Filled(pool, {5, 6, 7});
  // With target 7, the values 5 and 6 become 6 and 7 as they are passed, and the third element,
  // already 7, matches. In the "drop" call 6 becomes 7 without matching, and the next 7 is the one
  // removed.
  const auto decide = [](int& v, const int& target, const std::string& mode) {
    if (v != target) {
      ++v;  // changes stay: the callback sees the stored element
      return RemoveResult::NotFound;
    }
    return mode == "keep" ? RemoveResult::FoundButNotRemoved : RemoveResult::Removed;
  };
  EXPECT_EQ(list->Remove(decide, 7, std::string("keep")), RemoveResult::FoundButNotRemoved);
  EXPECT_EQ(Collect(*list), (std::vector<int>{6, 7, 7}));
  EXPECT_EQ(list->Remove(decide, 7, std::string("drop")), RemoveResult::Removed);
  EXPECT_EQ(Collect(*list), (std::vector<int>{7, 7}));
  // Nothing matches 99, but each element is still raised by one. That is why the last check of
  // this test finds two 8s.
  EXPECT_EQ(list->Remove(decide, 99, std::string("drop")), RemoveResult::NotFound);
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(pool.EntryCount(), 2);

  // The tail removed through the callback: the list stays well linked.
  list->AddTail(20);
  const auto exact = [](int& v, const int& target, int) {
    return v == target ? RemoveResult::Removed : RemoveResult::NotFound;
  };
  EXPECT_EQ(list->Remove(exact, 20, 0), RemoveResult::Removed);
  // If the removal of 20 had left the old tail in place, this element would not follow the second
  // 8.
  list->AddTail(1);
  EXPECT_EQ(Collect(*list), (std::vector<int>{8, 8, 1}));
}

TEST(LinkedListPoolTest, PoolChecksAndExhaustion) {
  // Three entries and two lists are the limits, and the entry limit applies to both lists
  // together.
  Pool pool(3, 2);
  Pool other(3, 2);
  List* a = pool.New();
  List* b = pool.New();
  EXPECT_EQ(a->ID(), 0);
  EXPECT_EQ(b->ID(), 1);
  EXPECT_EQ(pool.Item(-1), nullptr);
  EXPECT_EQ(pool.Item(2), nullptr);
  EXPECT_THROW(pool.New(), std::length_error);

  a->AddTail(1);
  a->AddTail(2);
  b->AddTail(3);
  // The store is full with two entries in a and one in b. The failed AddTail must leave both
  // counts as they were.
  EXPECT_THROW(b->AddTail(4), std::length_error);
  EXPECT_EQ(b->Count(), 1);
  EXPECT_EQ(pool.EntryCount(), 3);
  EXPECT_THROW(pool.NewEntry(), std::length_error);
  EXPECT_EQ(pool.EntryCount(), 3);

  EXPECT_THROW(pool.Release(nullptr), std::invalid_argument);
  EXPECT_THROW(pool.Release(other.New()), std::invalid_argument);
  // Releasing a list gives its entries back too: a held two, so the pool goes from 3 to 1.
  pool.Release(a);
  EXPECT_TRUE(a->Released());
  EXPECT_EQ(pool.EntryCount(), 1);
  EXPECT_THROW(pool.Release(a), std::invalid_argument);
  EXPECT_EQ(pool.ListCount(), 1);
  EXPECT_EQ(pool.New(), a);
  EXPECT_EQ(a->Count(), 0);

  b->SetID(0);  // renumbered away from its slot: no longer recognised
  EXPECT_THROW(pool.Release(b), std::invalid_argument);
  // With its own id restored, the list is accepted again. The one list still counted afterwards is
  // a, which was taken a second time above.
  b->SetID(1);
  pool.Release(b);
  EXPECT_EQ(pool.ListCount(), 1);
  EXPECT_EQ(pool.EntryCount(), 0);
}

TEST(LinkedListPoolTest, ReleasingAnEntryNotInUseIsRefused) {
  Pool pool(3, 1);
  // Id 0 is within the store but not in use, while 3 lies past its last id, 2. The two cases raise
  // different exceptions.
  EXPECT_THROW(pool.ReleaseEntry(0), std::invalid_argument);  // nothing handed out yet
  EXPECT_THROW(pool.ReleaseEntry(3), std::out_of_range);
  const int32_t a = pool.NewEntry();
  const int32_t b = pool.NewEntry();
  pool.ReleaseEntry(a);
  // If this call put the same entry on the free chain twice, the next two NewEntry calls could
  // both return it, and two owners would share one entry.
  EXPECT_THROW(pool.ReleaseEntry(a), std::invalid_argument);  // twice
  EXPECT_EQ(pool.EntryCount(), 1);
  // Every id is still handed out once: b stays in use, the others come back.
  const int32_t c = pool.NewEntry();
  const int32_t d = pool.NewEntry();
  EXPECT_NE(c, d);
  EXPECT_NE(c, b);
  EXPECT_NE(d, b);
  EXPECT_THROW(pool.NewEntry(), std::length_error);
}

}  // namespace
