/*
 * Pins down the exact growth, shrinking and ordering of the list, entity list, channel and hash
 * table templates with small integer cases. Each test builds its own container, so the tests share
 * no state and can run in any order. Capacities and bucket counts are compared exactly, so a
 * change of growth step or shrinking rule fails here even if the contents stay right. The channel
 * tests steer the read and write positions past the end of the ring, where resizing could scramble
 * the order.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/list.h"

TEST(List, GrowsBySixtyFourElements) {
  list<int> items;
  EXPECT_EQ(items.capacity(), 0u);
  items.add(1);
  EXPECT_EQ(items.capacity(), 64u);
  for (int i = 2; i <= 64; ++i) items.add(i);
  EXPECT_EQ(items.capacity(), 64u);
  items.add(65);
  EXPECT_EQ(items.capacity(), 128u);
  EXPECT_EQ(items.count(), 65u);
  EXPECT_EQ(items[64], 65);
  // Clearing returns to one step of 64 elements, not to the zero capacity of a new list.
  items.clear();
  EXPECT_EQ(items.count(), 0u);
  EXPECT_EQ(items.capacity(), 64u);
}

TEST(EntityList, RemovalMovesLastIntoSlotAndSkipsItThisPass) {
  entity_list<int> entities(2);
  for (int i = 0; i < 5; ++i) entities.add(i);  // doubles 2 -> 4 -> 8
  EXPECT_EQ(entities.capacity(), 8u);
  std::vector<int> visited;
  entities.walk([&](int& value) {
    // Returning true removes the element: the visits are 0, 1, 2, 3, and 4 fills slot 1 behind the
    // walk.
    visited.push_back(value);
    return value == 1;  // 4 moves into slot 1 and is not visited in this pass
  });
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3}));
  std::vector<int> left;
  entities.for_each([&](int& value) { left.push_back(value); });
  EXPECT_EQ(left, (std::vector<int>{0, 4, 2, 3}));
}

TEST(EntityList, RemovingTheLastElementEndsTheWalk) {
  entity_list<int> entities(4);
  entities.add(7);
  int steps = 0;
  entities.walk([&](int&) {
    ++steps;
    return true;
  });
  // The removed element is also the last, so nothing moves into its slot and the walk must not
  // call again.
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(entities.count(), 0u);
}

TEST(Channel, GrowsKeepingOrderAndShrinksBackToCreationSize) {
  channel<int> queue(4);
  for (int i = 0; i < 5; ++i) queue.put(i);
  EXPECT_EQ(queue.capacity(), 8u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(queue.take(), i);
  EXPECT_EQ(queue.capacity(), 4u);
  // A drained queue stays at 4, the size it was created with.
  for (int i = 0; i < 3; ++i) queue.put(i);
  for (int i = 0; i < 3; ++i) queue.take();
  EXPECT_EQ(queue.capacity(), 4u);
}

TEST(Channel, WrappedRingKeepsFifoAcrossGrowthAndHalving) {
  channel<int> queue(4);
  // Bring the ring to read index 3, write index 1 with three waiting.
  for (int i = 0; i < 3; ++i) queue.put(-1);
  for (int i = 0; i < 3; ++i) queue.take();
  queue.put(10);  // slot 3
  queue.put(11);  // slot 0
  queue.put(12);  // slot 1
  queue.put(13);  // fills the ring
  queue.put(14);  // grows to 8 with the wrapped run moved
  EXPECT_EQ(queue.capacity(), 8u);
  for (int i = 0; i < 32; ++i) queue.put(15 + i);  // grows again, 16 -> 64
  std::vector<int> got;
  int value;
  while (queue.try_take(value)) got.push_back(value);
  ASSERT_EQ(got.size(), 37u);
  for (int i = 0; i < 37; ++i) EXPECT_EQ(got[i], 10 + i);
  EXPECT_EQ(queue.capacity(), 4u);
}

TEST(Channel, HalvingAWrappedRunKeepsOrder) {
  channel<int> queue(2);
  for (int i = 0; i < 16; ++i) queue.put(i);  // capacity 16, full
  for (int i = 0; i < 14; ++i) EXPECT_EQ(queue.take(), i);
  for (int i = 16; i < 18; ++i) queue.put(i);  // wraps: read 14, write 2
  std::vector<int> got;
  int value;
  while (queue.try_take(value)) got.push_back(value);
  // 14 and 15 sit at the ring's end, 16 and 17 at its start; a smaller ring must join them in that
  // order.
  EXPECT_EQ(got, (std::vector<int>{14, 15, 16, 17}));
}

TEST(Channel, TakeBlocksUntilAPut) {
  channel<int> queue(1);
  // The test passes whether the put comes before or after the take starts waiting.
  std::thread producer([&] { queue.put(42); });
  EXPECT_EQ(queue.take(), 42);
  producer.join();
}

TEST(HashTable, PutReplacesWithoutChangingCount) {
  hash_table<int, int, hash_of_int<int>> table(16);
  EXPECT_NE(table.put(5, 1), nullptr);
  table.put(5, 2);
  EXPECT_EQ(table.count(), 1u);
  EXPECT_EQ(*table.get(5), 2);
  EXPECT_EQ(table.get(6), nullptr);
}

TEST(HashTable, RehashesWhenFullAndFallsBackToEightWhenEmptied) {
  hash_table<int, int> table(8);
  for (int i = 0; i < 9; ++i) table.put(i, i * 10);
  EXPECT_EQ(table.bucket_count(), 16u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(*table.get(i), i * 10);
  // The result is the number of entries left, not removed: 0, 2, 4, 6 and 8 go, four odd keys
  // remain.
  EXPECT_EQ(table.remove_if([](int key, int) { return key % 2 == 0; }), 4u);
  EXPECT_EQ(table.bucket_count(), 16u);
  EXPECT_EQ(table.remove_if([](int, int) { return true; }), 0u);
  EXPECT_EQ(table.bucket_count(), 8u);
}

TEST(HashTable, HashFunctionsMatchTheirDefinitions) {
  const char key[] = {'a', static_cast<char>(0xFF)};
  // The byte 0xFF counts as -1, so the last xor flips all 32 bits, not just the low eight.
  unsigned expected = ((5381u * 33u) ^ 'a') * 33u ^ static_cast<unsigned>(-1);
  EXPECT_EQ(hash_bytes(key, 2), expected);
  EXPECT_EQ(hash_int(0), 0u);
  EXPECT_EQ(hash_int(1), 0x31251BA7u);
}
