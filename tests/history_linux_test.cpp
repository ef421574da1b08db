// The history shared by processes: the program's own scans started from a shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>

#include "history/history.h"
#include "test_support.h"

namespace tallowmere {
namespace {

// `tallowmere scan --record` loops in several processes beside a writer in this
// one, all on the same history: every snapshot written stays.
TEST(HistoryStoreProcesses, WritersInSeveralProcessesLoseNoSnapshot) {
  test::ScratchEnv env;
  constexpr int kProcesses = 3;
  constexpr int kScansEach = 6;
  std::set<std::string> written;
  std::vector<std::unique_ptr<test::ChildProcess>> scanners;
  for (int p = 0; p < kProcesses; ++p) {
    std::vector<std::string> argv{"/bin/sh", "-c",
                                  "for d in \"$@\"; do \"$0\" scan --record \"$d\" > /dev/null || exit 1; done",
                                  TALLOWMERE_BINARY};
    for (int s = 0; s < kScansEach; ++s) {
      const auto folder = env.root() / ("drive-" + std::to_string(p) + "-" + std::to_string(s));
      std::filesystem::create_directory(folder);
      argv.push_back(folder.string());
      written.insert(folder.string());
    }
    scanners.push_back(std::make_unique<test::ChildProcess>(argv));
  }
  // This process writes for as long as any scanner runs.
  const auto running = [&] {
    return std::ranges::any_of(scanners, [](auto& child) { return !child->wait(std::chrono::milliseconds(0)); });
  };
  for (int n = 0; running(); ++n) {
    const std::string drive = "own-" + std::to_string(n);
    record_scan_usage(drive, 1, 2);
    written.insert(drive);
  }
  for (auto& scanner : scanners) EXPECT_EQ(scanner->wait(), 0);

  std::set<std::string> kept;
  for (const auto& record : load_history().records)
    for (const auto& snapshot : record.drives) kept.insert(snapshot.letter);
  std::vector<std::string> lost;
  std::ranges::set_difference(written, kept, std::back_inserter(lost));
  EXPECT_EQ(lost, std::vector<std::string>{}) << lost.size() << " of " << written.size() << " lost";
  EXPECT_EQ(kept.size(), written.size());
}

}  // namespace
}  // namespace tallowmere
