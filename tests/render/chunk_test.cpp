// The chunk system: which chunks an edit dirties, the dirty set, the rebuild order, the worker count and batch uploads.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "config/config.h"
#include "gl_context.h"
#include "render/chunk.h"

namespace {

using chunk_position = std::pair<int, int>;

// Holds chunk_dirty_lock for the whole walk and only reads: the entries stay dirty until
// chunk_queue_dirty() moves them on. Collecting into a set lets a test compare positions whatever
// order for_each visits them in.
std::set<chunk_position> dirty_chunks() {
  std::set<chunk_position> found;
  std::lock_guard lock(chunk_dirty_lock);
  chunk_dirty.for_each([&](chunk*, const chunk_job& job) { found.insert({job.chunk_x, job.chunk_y}); });
  return found;
}

// Removes the jobs as well as returning them, in queue order. TearDown and the dirtying test call
// it just to empty the queue, since no worker does so here.
std::vector<chunk_job> take_all_jobs() {
  std::vector<chunk_job> jobs;
  chunk_jobs.take_available([&](const chunk_job& job) { jobs.push_back(job); });
  return jobs;
}

// A grid without workers, so the queues can be inspected.
class ChunkGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    chunk_init_workers(0);
    settings.ambient_occlusion = 0;
  }
  void TearDown() override {
    take_all_jobs();
    // A result left behind would be uploaded by the next test's chunk_update_all() and upset its
    // counts.
    chunk_results.clear();
    settings.ambient_occlusion = 0;
  }
};

TEST_F(ChunkGrid, BlockChangeDirtiesTheChunksShowingIt) {
  struct dirty_case {
    int x, z;
    bool occlusion;
    std::set<chunk_position> expected;
  };
  // Chunks are 16 columns wide and the map wraps at 512, so x = 0 also dirties chunk 31. Column
  // (15, 15) touches two borders; only occlusion adds the diagonal (1, 1). No diagonal is expected
  // across the map's edge: (511, 511) lists (0, 31) and (31, 0) but not (0, 0).
  const dirty_case cases[] = {
      {5, 5, false, {{0, 0}}},
      {5, 5, true, {{0, 0}}},
      {0, 5, false, {{0, 0}, {31, 0}}},
      {0, 5, true, {{0, 0}, {31, 0}}},
      {15, 15, false, {{0, 0}, {1, 0}, {0, 1}}},
      {15, 15, true, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {16, 16, true, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}},
      {0, 0, false, {{0, 0}, {31, 0}, {0, 31}}},
      {0, 0, true, {{0, 0}, {31, 0}, {0, 31}}},
      {511, 511, true, {{31, 31}, {0, 31}, {31, 0}}},
      {511, 200, true, {{31, 12}, {0, 12}}},
      {496, 495, true, {{31, 30}, {30, 30}, {31, 31}, {30, 31}}},
  };
  for (const dirty_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.z << ") occlusion " << c.occlusion);
    settings.ambient_occlusion = c.occlusion;
    chunk_block_changed(c.x, c.z);
    EXPECT_EQ(dirty_chunks(), c.expected);
    // Queuing empties the dirty set, so the next case starts from nothing; the jobs themselves are
    // then thrown away.
    chunk_queue_dirty();
    take_all_jobs();
  }
}

TEST_F(ChunkGrid, EditsOfOneChunkQueueOneJob) {
  // Both columns lie inside chunk (0, 0) and off its borders, so no neighbour adds a second job.
  chunk_block_changed(5, 5);
  chunk_block_changed(6, 7);
  chunk_queue_dirty();
  const std::vector<chunk_job> jobs = take_all_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].target, &chunk_at(0, 0));
  EXPECT_EQ(chunk_dirty.count(), 0u);
  EXPECT_EQ(chunk_dirty.bucket_count(), 8u);
}

TEST_F(ChunkGrid, RebuildQueuesRingsFromTheCentre) {
  // Planted before the rebuild: if it survived, it would come first and make 1089 jobs.
  chunk_jobs.put(chunk_job{3, 3, &chunk_at(3, 3)});
  chunk_rebuild_all();
  const std::vector<chunk_job> jobs = take_all_jobs();
  ASSERT_EQ(jobs.size(), 1088u);  // the stale job is gone: 4 · (2 + 4 + … + 32)
  // The innermost ring has side 2 and queues 4 · 2 = 8 jobs for 4 chunks, because each corner
  // belongs to two sides.
  const chunk_position first[8] = {{15, 15}, {15, 16}, {15, 15}, {16, 15}, {16, 15}, {16, 16}, {15, 16}, {16, 16}};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ((chunk_position{jobs[i].chunk_x, jobs[i].chunk_y}), first[i]) << "job " << i;
    EXPECT_EQ(jobs[i].target, &chunk_at(first[i].first, first[i].second));
  }
  // The last ring ends (31, 0), (31, 31), (0, 31), (31, 31).
  const chunk_position last[4] = {{31, 0}, {31, 31}, {0, 31}, {31, 31}};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ((chunk_position{jobs[1084 + i].chunk_x, jobs[1084 + i].chunk_y}), last[i]) << "job " << 1084 + i;
  std::set<chunk_position> covered;
  for (const chunk_job& job : jobs) covered.insert({job.chunk_x, job.chunk_y});
  // 32 · 32 chunks, each covered. The other 64 of the 1088 jobs are repeated corners, 4 in each of
  // 16 rings.
  EXPECT_EQ(covered.size(), 1024u);
}

TEST(ChunkWorkers, CountFollowsTheProcessors) {
  // Half the processors, rounded down and kept within 1 to 16: 1 gives 0, raised to 1; 15 gives 7;
  // 64 gives 32, cut to 16.
  const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 4}, {15, 7}, {31, 15}, {32, 16}, {64, 16}};
  for (auto [processors, workers] : cases) EXPECT_EQ(chunk_worker_count(processors), workers) << processors;
}

// A result for chunk (cx, cy) holding `quads` quads; `held` keeps watch of its arrays.
chunk_result make_result(int cx, int cy, int quads, std::uint64_t serial, std::weak_ptr<tesselator>& held) {
  chunk_result result;
  result.target = &chunk_at(cx, cy);
  // Ties the height to the quad count, so a test can tell which result reached the chunk: 2 quads
  // give 12.
  result.max_height = 10 + quads;
  result.quads = std::make_shared<tesselator>();
  tesselator_create(*result.quads, TESSELATOR_VERTEX_I16, 0);
  for (int q = 0; q < quads; ++q) tesselator_add_quad_i16(*result.quads, {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0});
  result.tile = std::make_shared<chunk_tile>();
  result.serial = serial;
  // A weak pointer does not keep the arrays alive, so expired() turns true once the last result
  // holding them is gone.
  held = result.quads;
  return result;
}

TEST_F(ChunkGrid, OnlyTheNewestResultOfAChunkInABatchIsUploaded) {
  REQUIRE_GL();
  std::weak_ptr<tesselator> older, newer, other;
  chunk_results.put(make_result(3, 4, 1, 1, older));
  chunk_results.put(make_result(5, 5, 3, 2, other));
  chunk_results.put(make_result(3, 4, 2, 3, newer));
  chunk_update_all();
  const chunk& c = chunk_at(3, 4);
  EXPECT_TRUE(c.created);
  // Four vertices a quad: the 2 quads of serial 3, not the single quad of serial 1.
  EXPECT_EQ(c.mesh.vertex_count, 8u);
  EXPECT_EQ(c.max_height, 12);
  EXPECT_EQ(chunk_at(5, 5).mesh.vertex_count, 12u);
  EXPECT_TRUE(older.expired());
  EXPECT_TRUE(newer.expired());
  EXPECT_EQ(chunk_results.count(), 0u);
}

TEST_F(ChunkGrid, TheNewestSnapshotOfABatchWinsWhateverTheArrivalOrder) {
  REQUIRE_GL();
  std::weak_ptr<tesselator> newer, older;
  // The higher serial arrives first, so taking the last arrival would leave 4 vertices instead of
  // 12.
  chunk_results.put(make_result(6, 2, 3, 30, newer));
  chunk_results.put(make_result(6, 2, 1, 29, older));
  chunk_update_all();
  EXPECT_EQ(chunk_at(6, 2).mesh.vertex_count, 12u);
  EXPECT_EQ(chunk_at(6, 2).max_height, 13);
  EXPECT_TRUE(newer.expired());
  EXPECT_TRUE(older.expired());
}

TEST_F(ChunkGrid, ABudgetedFrameUploadsTheNearestChunksFirstAcrossTheWrap) {
  REQUIRE_GL();
  // The camera stands in chunk (0, 0) at column (5, 5): chunk (31, 0) lies 16 columns away
  // across the map's edge, (3, 0) 48, (16, 16) on the far side.
  std::weak_ptr<tesselator> held;
  // Put in farthest first, the reverse of the expected order, so arrival order cannot pass the
  // test.
  for (auto [x, y] : {chunk_position{16, 16}, chunk_position{3, 0}, chunk_position{31, 0}, chunk_position{0, 0}})
    chunk_results.put(make_result(x, y, 1, 100, held));
  // With no time at all, a frame still uploads one result, which the waiting count shows by
  // falling 3, 2, 1, 0.
  const chunk_upload_plan no_time{5.0f, 5.0f, 0.0};
  std::vector<chunk_position> uploaded;
  for (int frame = 0; frame < 4; ++frame) {
    chunk_update_all(no_time);
    EXPECT_EQ(chunk_uploads_waiting(), size_t(3 - frame));
    // Notes a chunk in the first frame that finds it created. With one upload a frame, the list is
    // the upload order.
    for (auto [x, y] : {chunk_position{0, 0}, chunk_position{31, 0}, chunk_position{3, 0}, chunk_position{16, 16}})
      if (chunk_at(x, y).created && std::find(uploaded.begin(), uploaded.end(), chunk_position{x, y}) == uploaded.end())
        uploaded.push_back({x, y});
  }
  EXPECT_EQ(uploaded, (std::vector<chunk_position>{{0, 0}, {31, 0}, {3, 0}, {16, 16}}));
}

TEST_F(ChunkGrid, AResultWaitingForItsTurnIsReplacedByANewerOne) {
  REQUIRE_GL();
  std::weak_ptr<tesselator> near, older, newer;
  chunk_results.put(make_result(1, 1, 1, 40, near));
  chunk_results.put(make_result(9, 9, 1, 41, older));
  // The camera is at the corner of chunk (1, 1), so that chunk takes the frame's one upload and
  // (9, 9) has to wait, its arrays still held.
  chunk_update_all({16.0f, 16.0f, 0.0});
  EXPECT_FALSE(chunk_at(9, 9).created);
  EXPECT_FALSE(older.expired());
  chunk_results.put(make_result(9, 9, 4, 42, newer));
  chunk_update_all({16.0f, 16.0f, 0.0});
  EXPECT_TRUE(older.expired());
  EXPECT_EQ(chunk_at(9, 9).mesh.vertex_count, 16u);
  EXPECT_EQ(chunk_uploads_waiting(), 0u);
}

TEST_F(ChunkGrid, AResultFromAnOlderSnapshotNeverReplacesANewerMesh) {
  REQUIRE_GL();
  std::weak_ptr<tesselator> held;
  chunk_results.put(make_result(7, 7, 2, 20, held));
  chunk_update_all();
  // Comes in a later call than serial 20, so the chunk's uploaded serial must outlast the batch.
  // make_result also points held at this second result, so the last check is that the rejected
  // arrays are freed.
  chunk_results.put(make_result(7, 7, 5, 19, held));
  chunk_update_all();
  EXPECT_EQ(chunk_at(7, 7).mesh.vertex_count, 8u);
  EXPECT_TRUE(held.expired());
}

}  // namespace
