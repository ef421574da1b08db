// How a walk picks the way it reads item details: by timing both on its first batches.
#include "platform/linux/stat_path.h"

#include <gtest/gtest.h>

#include <optional>

namespace tallowmere::platform {
namespace {

using std::chrono::nanoseconds;

// Feeds whole trial batches of 256 items, each way timed at the given cost per item.
std::optional<StatPath> choose(double ring_ns, double plain_ns) {
  StatPathChooser chooser;
  for (int batch = 0; batch < 100 && !chooser.chosen(); ++batch) {
    bool timed = false;
    const StatPath path = chooser.next(256, timed);
    EXPECT_TRUE(timed);
    const double cost = path == StatPath::ring ? ring_ns : plain_ns;
    chooser.record(path, 256, nanoseconds(static_cast<long long>(cost * 256)));
  }
  return chooser.chosen();
}

TEST(StatPath, TheClearlyFasterWayIsKept) {
  const struct {
    double ring_ns, plain_ns;
    StatPath expected;
  } cases[] = {
      {400, 1000, StatPath::ring},   // batching pays
      {1000, 400, StatPath::plain},  // every queued statx handed to a worker thread
      {980, 1000, StatPath::plain},  // a tie goes to the simpler calls
      {940, 1000, StatPath::ring},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ring_ns << " vs " << c.plain_ns);
    EXPECT_EQ(choose(c.ring_ns, c.plain_ns), c.expected);
  }
}

TEST(StatPath, BothWaysAreTimedInTurnsUntilEachHasItsShare) {
  StatPathChooser chooser;
  int rings = 0, plains = 0;
  while (!chooser.chosen()) {
    bool timed = false;
    const StatPath path = chooser.next(64, timed);
    ASSERT_TRUE(timed);
    (path == StatPath::ring ? rings : plains)++;
    ASSERT_LE(std::abs(rings - plains), 1);
    chooser.record(path, 64, nanoseconds(64'000));
  }
  EXPECT_EQ(static_cast<std::uint64_t>(rings) * 64, StatPathChooser::kTrialItems);
  EXPECT_EQ(static_cast<std::uint64_t>(plains) * 64, StatPathChooser::kTrialItems);
}

TEST(StatPath, SmallBatchesAndForcedWaysAreNotTimed) {
  StatPathChooser chooser;
  bool timed = true;
  EXPECT_EQ(chooser.next(StatPathChooser::kMinTimedBatch - 1, timed), StatPath::plain);
  EXPECT_FALSE(timed);

  chooser.restart(StatPath::ring);
  EXPECT_EQ(chooser.next(256, timed), StatPath::ring);
  EXPECT_FALSE(timed);

  // A new walk measures again, whatever the last one kept.
  chooser.restart();
  EXPECT_FALSE(chooser.chosen());
  EXPECT_EQ(chooser.next(256, timed), StatPath::ring);
  EXPECT_TRUE(timed);
}

}  // namespace
}  // namespace tallowmere::platform
