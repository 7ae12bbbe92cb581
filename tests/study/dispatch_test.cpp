#include "study/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvane {
namespace {

// A batch of `runs` rows that took `seconds` in all, from a rank with `jobs` threads.
std::string Batch(const std::vector<int64_t>& ids, double seconds, int64_t jobs) {
  RowBatch batch;
  batch.jobs = jobs;
  for (const int64_t id : ids) {
    SweepRow row;
    row.runId = id;
    row.seconds = seconds / static_cast<double>(ids.size());
    batch.Add(row);
  }
  return batch.Encode();
}

TEST(Hub, ChunksFollowTheMeasuredRunTimeAndShrinkNearTheEnd) {
  std::vector<int64_t> rows;  // runs per batch
  // One other rank with 2 threads asks again and again; this rank has 2 threads too.
  Hub hub(RunSet::Range(0, 1000), 1, 2,
          [&](std::string_view, std::string_view, int64_t runs) { rows.push_back(runs); });
  const struct {
    double seconds;  // of the runs of the last chunk, in all
    const char* chunk;
  } steps[] = {
      {0.0, "0:2"},        // nothing measured yet: a run per thread
      {0.004, "2:102"},    // 2 ms a run: 2 threads x 0.1 s / 2 ms
      {0.1, "102:298"},    // 0.104 s for 102 runs: 2 x 0.1 / 1.02 ms
      {0.196, "298:474"},  // half of an even share of the 702 left: 702 x 2 / 4 threads / 2
      {0.176, "474:606"},  // and so on, smaller and smaller
  };
  RunSet given;
  for (const auto& step : steps) {
    std::vector<int64_t> played;
    for (const RunRange& r : given.Ranges())
      for (int64_t id = r.first; id < r.end; ++id)
        played.push_back(id);
    const auto replies = hub.Heard(1, PeerSays::Want, Batch(played, step.seconds, 2));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].peer, 1);
    EXPECT_FALSE(replies[0].chunk.final);
    EXPECT_EQ(replies[0].chunk.runs.Text(), step.chunk);
    given = replies[0].chunk.runs;
  }
  EXPECT_EQ(rows, (std::vector<int64_t>{2, 100, 196, 176}));  // a batch a request
  EXPECT_EQ(Chunk::Decode(Chunk{RunSet::Range(3, 5), false}.Encode()).runs.Text(), "3:5");
}

TEST(Hub, OrderedRowsWaitForEarlierRunsWithinTheWindow) {
  std::string written;
  Hub hub(
      RunSet::Range(0, 6), 1, 1,
      [&](std::string_view rows, std::string_view, int64_t) {
        for (auto end = rows.find('\n'); end != std::string_view::npos; end = rows.find('\n')) {
          written += std::string(rows.substr(0, rows.find(','))) + ' ';
          rows.remove_prefix(end + 1);
        }
      },
      HubSettings{.chunkSeconds = 0.1, .ordered = true, .window = 3});
  EXPECT_EQ(hub.TakeLocal(false), 0);
  // The other rank takes runs 1 and 2, which fill the window.
  auto replies = hub.Heard(1, PeerSays::Want, Batch({}, 0, 2));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].chunk.runs.Text(), "1:3");
  bool full = false;
  EXPECT_EQ(hub.TakeLocal(false, &full), std::nullopt);
  EXPECT_TRUE(full);
  // Its rows come before run 0's: held back. Asking again while idle, it waits for room.
  EXPECT_TRUE(hub.Heard(1, PeerSays::Want, Batch({2, 1}, 0.002, 2)).empty());
  EXPECT_EQ(written, "");
  SweepRow zero;
  replies = hub.LocalRow(zero);
  EXPECT_EQ(written, "0 1 2 ");
  ASSERT_EQ(replies.size(), 1u);  // the waiting rank gets its chunk now
  EXPECT_EQ(replies[0].chunk.runs.Text(), "3:4");
  EXPECT_EQ(hub.TakeLocal(false), 4);
  EXPECT_EQ(hub.TakeLocal(false), 5);
  EXPECT_EQ(hub.TakeLocal(false), std::nullopt);
  hub.Heard(1, PeerSays::Done, Batch({3}, 0.001, 2));
  for (const int64_t id : {5, 4}) {
    SweepRow row;
    row.runId = id;
    hub.LocalRow(row);
  }
  EXPECT_EQ(written, "0 1 2 3 4 5 ");
  EXPECT_TRUE(hub.PeersDone());
}

TEST(Hub, OrderedRowsHeldBackAreBoundedInBytes) {
  // Rows of some 1000 bytes (their rounds) against 2500 bytes of room: the window of 100 runs
  // shrinks to the 2 rows that fit, and while the rows held fill the room no run goes out.
  Hub hub(
      RunSet::Range(0, 20), 1, 1, [](std::string_view, std::string_view, int64_t) {},
      HubSettings{.chunkSeconds = 0.1, .ordered = true, .window = 100, .windowBytes = 2500});
  auto played = [](std::vector<int64_t> ids) {
    RowBatch batch;
    batch.jobs = 3;
    for (const int64_t id : ids) {
      SweepRow row;
      row.runId = id;
      row.rounds = std::string(1000, 'r');
      batch.Add(row);
    }
    return batch.Encode();
  };
  EXPECT_EQ(hub.TakeLocal(false), 0);
  auto replies = hub.Heard(1, PeerSays::Want, played({}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].chunk.runs.Text(), "1:4");  // a run a thread: nothing measured yet
  // Runs 1 to 3 wait for run 0, in 3000 bytes: the room is full, though 4 runs of 100 are out.
  EXPECT_TRUE(hub.Heard(1, PeerSays::Want, played({1, 2, 3})).empty());
  bool full = false;
  EXPECT_EQ(hub.TakeLocal(false, &full), std::nullopt);
  EXPECT_TRUE(full);
  SweepRow zero;
  zero.rounds = std::string(1000, 'r');
  replies = hub.LocalRow(zero);
  // Now every row is written, and rows measure some 1100 bytes: 2 fit in the room.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].chunk.runs.Text(), "4:6");
  EXPECT_EQ(hub.TakeLocal(false, &full), std::nullopt);
  EXPECT_EQ(hub.RowsWritten(), 4);
}

}  // namespace
}  // namespace trelvane
