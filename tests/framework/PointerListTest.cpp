/*
 * Checks a list of untyped pointers that is walked through positions. Appending yields a position,
 * which can be turned back into its object or compared with what a search returns, and a null
 * position means the end or no match. The tests cover order, repeated pointers, joining lists and
 * reuse after clearing.
 */
#include "framework/PointerList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only the addresses matter; the values are never read.
int gA, gB, gC;

// NextObject returns the object at the position and moves the position on, so the walk ends when
// the position turns null after the last object.
std::vector<void*> Walk(const PointerList& list) {
  std::vector<void*> objects;
  ListPosition position = list.HeadPosition();
  while (position) objects.push_back(list.NextObject(&position));
  return objects;
}

TEST(PointerList, WalkFollowsAppendOrderThenKeepsYieldingNull) {
  PointerList list;
  EXPECT_EQ(nullptr, list.HeadPosition());
  list.AppendObject(&gA);
  list.AppendObject(&gB);
  ListPosition last = list.AppendObject(&gC);
  EXPECT_EQ(&gC, PointerList::ObjectAt(last));
  EXPECT_EQ(3, list.Count());

  ListPosition position = list.HeadPosition();
  EXPECT_EQ(&gA, PointerList::ObjectAt(position));
  EXPECT_EQ(&gA, list.NextObject(&position));
  EXPECT_EQ(&gB, list.NextObject(&position));
  EXPECT_EQ(&gC, list.NextObject(&position));
  EXPECT_EQ(nullptr, position);
  // Stepping past the end is allowed: it gives null and leaves the position null.
  EXPECT_EQ(nullptr, list.NextObject(&position));
  EXPECT_EQ(nullptr, list.NextObject(&position));
  EXPECT_EQ(nullptr, position);
  EXPECT_EQ(nullptr, PointerList::ObjectAt(nullptr));
}

TEST(PointerList, FindObjectGivesTheFirstOfRepeatedPointers) {
  PointerList list;
  ListPosition first = list.AppendObject(&gA);
  ListPosition b = list.AppendObject(&gB);
  ListPosition second = list.AppendObject(&gA);
  // Appending the same pointer twice makes two separate nodes.
  ASSERT_NE(first, second);
  EXPECT_EQ(first, list.FindObject(&gA));
  EXPECT_EQ(b, list.FindObject(&gB));
  EXPECT_EQ(nullptr, list.FindObject(&gC));
}

TEST(PointerList, AppendAllAddsTheOtherListInOrder) {
  PointerList list;
  list.AppendObject(&gA);
  PointerList empty;
  EXPECT_TRUE(list.AppendAll(empty));
  EXPECT_EQ((std::vector<void*>{&gA}), Walk(list));

  PointerList other;
  other.AppendObject(&gB);
  other.AppendObject(&gC);
  EXPECT_TRUE(list.AppendAll(other));
  EXPECT_EQ((std::vector<void*>{&gA, &gB, &gC}), Walk(list));
  EXPECT_EQ((std::vector<void*>{&gB, &gC}), Walk(other));

  // Only the nodes present at the start are copied, so a list appended to itself doubles.
  EXPECT_TRUE(other.AppendAll(other));
  EXPECT_EQ((std::vector<void*>{&gB, &gC, &gB, &gC}), Walk(other));
  EXPECT_EQ(4, other.Count());
}

TEST(PointerList, ClearedListStartsAfreshWhenAppendedTo) {
  PointerList list;
  list.AppendObject(&gA);
  list.AppendObject(&gB);
  list.Clear();
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(nullptr, list.HeadPosition());
  EXPECT_EQ(nullptr, list.FindObject(&gA));

  // The walk below must give only these two, with nothing left from before Clear.
  list.AppendObject(&gC);
  list.AppendObject(&gA);
  EXPECT_EQ((std::vector<void*>{&gC, &gA}), Walk(list));
}

}  // namespace
