/*
 * Tests arrays of pointers in which each element records its own slot, with -1 for an element in
 * no array. Add writes the slot, Remove fills the gap with the last element and updates that
 * element's slot, and Clear sets the slots back to -1. The order of the elements is therefore not
 * kept after a removal. The elements are local variables of the tests and stay owned by them.
 */
#include "app/containers/index_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Counted : public ICanIndex {
 public:
  explicit Counted(int v) : value(v) {}
  int32_t AryIndex() const override { return slot_; }
  void SetAryIndex(int32_t index) override { slot_ = index; }
  int value;

 private:
  int32_t slot_ = -1;
};

// Takes its slot field from the base class, where Counted supplies the slot through two overrides.
class Plain : public IndexItem {};

// T appears only in the return type and cannot be deduced, so callers name both template
// arguments.
template <typename Array, typename T>
std::vector<T*> Slots(const Array& array) {
  std::vector<T*> out;
  for (int32_t i = 0; i < array.Count(); ++i) out.push_back(array.Item(i));
  return out;
}

TEST(IndexArrayTest, GrowsByItsStepAndRemovesBySwap) {
  Counted a(1), b(2), c(3);
  IndexArray<Counted> array(2, 3);
  EXPECT_TRUE(array.Add(&a));
  EXPECT_TRUE(array.Add(&b));
  EXPECT_EQ(array.Capacity(), 2);
  // The array is full at 2, so the third Add grows it by the step of 3, to 5.
  EXPECT_TRUE(array.Add(&c));
  EXPECT_EQ(array.Capacity(), 5);
  EXPECT_EQ(c.AryIndex(), 2);

  // The last element, c, moves from slot 2 into slot 0, and b stays in slot 1.
  array.Remove(&a);
  EXPECT_EQ(a.AryIndex(), -1);
  EXPECT_EQ(c.AryIndex(), 0);
  EXPECT_EQ((Slots<IndexArray<Counted>, Counted>(array)), (std::vector<Counted*>{&c, &b}));
  EXPECT_FALSE(array.InArray(&a));
  EXPECT_TRUE(array.InArray(&c));
  EXPECT_EQ(array.Item(2), nullptr);
  EXPECT_EQ(array.Item(-1), nullptr);

  array.Remove(&a);  // twice: harmless
  Counted stranger(9);
  array.Remove(&stranger);
  // Slot 1 holds b, so a recorded index alone does not prove membership: trusting it would drop b.
  stranger.SetAryIndex(1);  // names a slot that holds another element
  array.Remove(&stranger);
  EXPECT_FALSE(array.InArray(&stranger));
  EXPECT_EQ(array.Count(), 2);
  EXPECT_EQ(b.AryIndex(), 1);

  array.Remove(&b);  // the last slot: nothing moves
  EXPECT_EQ((Slots<IndexArray<Counted>, Counted>(array)), (std::vector<Counted*>{&c}));
}

TEST(IndexArrayTest, ZeroStepFailsOnAFullArray) {
  Counted a(1), b(2);
  IndexArray<Counted> array(1, 0);
  EXPECT_TRUE(array.Add(&a));
  EXPECT_FALSE(array.Add(&b));
  EXPECT_EQ(array.Count(), 1);
  EXPECT_EQ(array.Capacity(), 1);
  EXPECT_EQ(b.AryIndex(), -1);

  IndexArray<Counted> none(0, 0);
  EXPECT_FALSE(none.Add(&b));
  EXPECT_THROW(IndexArray<Counted>(-1, 1), std::invalid_argument);
}

TEST(IndexArrayTest, ClearIterateAndSum) {
  Counted a(1), b(2), c(3);
  IndexArray<Counted> array(4, 4);
  // The callback gets the running total and returns the new one: 0, 1, 3, 6. An empty array gives
  // 0.
  const auto sum = [](const Counted& e, int32_t total) { return e.value + total; };
  EXPECT_EQ(array.Sum(sum), 0);
  for (Counted* e : {&a, &b, &c}) array.Add(e);
  EXPECT_EQ(array.Sum(sum), 6);

  std::vector<int> order;
  array.IterateAll([&order](Counted& e) { order.push_back(e.value); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  // Clear keeps the capacity but resets the elements' slots, so c can be added again at once.
  array.Clear();
  EXPECT_EQ(array.Count(), 0);
  EXPECT_EQ(array.Capacity(), 4);
  EXPECT_EQ(a.AryIndex(), -1);
  EXPECT_EQ(c.AryIndex(), -1);
  EXPECT_TRUE(array.Add(&c));
  EXPECT_EQ(c.AryIndex(), 0);
}

TEST(IndexItemArrayTest, KeepsTheSlotInItsField) {
  Plain a, b, c;
  EXPECT_EQ(a._aryInd, -1);
  IndexItemArray<Plain> array(1, 1);
  for (Plain* e : {&a, &b, &c}) EXPECT_TRUE(array.Add(e));
  EXPECT_EQ(array.Capacity(), 3);
  array.Remove(&a);
  EXPECT_EQ(a._aryInd, -1);
  EXPECT_EQ(c._aryInd, 0);
  EXPECT_EQ((Slots<IndexItemArray<Plain>, Plain>(array)), (std::vector<Plain*>{&c, &b}));
  array.Remove(&a);
  EXPECT_EQ(array.Count(), 2);
}

}  // namespace
