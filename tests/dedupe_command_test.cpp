// dedupe_start as the page uses it: over the server host, answered at once,
// with "dedupe:progress" and "dedupe:done" on the event stream.
#include <gtest/gtest.h>

#include <set>

#include "hosted_app.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;
// Files are sized in whole mebibytes so the minSizeMb cases fall on exact boundaries: the copies
// are 3 MiB each and the odd file 1 MiB.
constexpr std::uint64_t kMiB = 1'048'576;

class DedupeCommand : public ::testing::Test {
 protected:
  // Builds two identical 3 MiB files, one in a subdirectory, and one 1 MiB file of other bytes, so
  // the tree holds exactly one pair of copies.
  DedupeCommand() {
    root = hosted.env.root() / "tree";
    const std::string copy(3 * kMiB, 'd');
    for (const char* name : {"one.bin", "sub/two.bin"}) test::write_text(root / name, copy);
    test::write_text(root / "other.bin", std::string(kMiB, 'o'));
  }

  // Scans the tree with the MFT reader off and blocks until "scan:done"; dedupe_start works on the
  // files of the last scan, so each searching test calls this first.
  void scan() {
    auto started = hosted.invoke("scan_start", dump_compact(Json{{"drive", root.string()}, {"useMft", false}}));
    ASSERT_EQ(started.status, 200) << started.body;
    auto seen = hosted.events->until("scan:done");
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.back().name, "scan:done");
  }

  // Events of one search, up to its "dedupe:done", whose payload is returned parsed.
  Json search(const std::string& body, std::vector<Json>* progress = nullptr) {
    auto reply = hosted.invoke("dedupe_start", body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    // The command answers at once with a JSON null; the result arrives only as the payload of the
    // "dedupe:done" event.
    EXPECT_EQ(reply.body, "null");
    auto seen = hosted.events->until("dedupe:done");
    // until() may return without reaching "dedupe:done" (an empty list or another last event), so
    // the last event is checked before its payload is parsed.
    if (seen.empty() || seen.back().name != "dedupe:done") {
      ADD_FAILURE() << "no dedupe:done";
      return Json();
    }
    // Progress payloads are collected only when the caller passes a vector.
    for (const auto& e : seen)
      if (progress && e.name == "dedupe:progress") progress->push_back(Json::parse(e.data));
    return Json::parse(seen.back().data);
  }

  test::HostedApp hosted;
  fs::path root;
};

TEST_F(DedupeCommand, RefusedBeforeAnyScan) {
  auto reply = hosted.invoke("dedupe_start");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "\"请先扫描一个盘\"");
}

TEST_F(DedupeCommand, FindsTheCopiesOfTheLastScan) {
  scan();
  std::vector<Json> progress;
  Json done = search("{}", &progress);
  // Two 3 MiB copies form one group and keeping one of them frees 3 MiB; scannedFiles 2 and
  // scannedBytes 6 MiB count only the two same-sized files, not the lone 1 MiB one.
  ASSERT_EQ(done["groups"].size(), 1u);
  ASSERT_EQ(done["groups"][0]["files"].size(), 2u);
  std::set<std::string> paths;
  for (const auto& f : done["groups"][0]["files"]) paths.insert(f["path"].get<std::string>());
  EXPECT_EQ(paths, (std::set<std::string>{(root / "one.bin").string(), (root / "sub" / "two.bin").string()}));
  EXPECT_EQ(done["groups"][0]["size"], 3 * kMiB);
  EXPECT_EQ(done["groups"][0]["hash"].get<std::string>().size(), 64u);
  EXPECT_EQ(done["reclaimableBytes"], 3 * kMiB);
  EXPECT_EQ(done["scannedFiles"], 2);
  EXPECT_EQ(done["scannedBytes"], 6 * kMiB);
  // One progress event per counted file, each with total 2; comparing sets accepts the done values
  // 1 and 2 in either order.
  ASSERT_EQ(progress.size(), 2u);
  std::set<int> counts;
  for (const auto& p : progress) {
    EXPECT_EQ(p["total"], 2);
    counts.insert(p["done"].get<int>());
  }
  EXPECT_EQ(counts, (std::set<int>{1, 2}));
}

TEST_F(DedupeCommand, MinimumSizeInMegabytes) {
  scan();
  struct Case {
    const char* body;
    std::size_t groups;
  };
  // Null and 0 mean no minimum; 3 still keeps the 3 MiB copies, so the bound is inclusive; 4 drops
  // them and leaves no group.
  for (const Case& c : {Case{R"({"minSizeMb":null})", 1}, Case{R"({"minSizeMb":0})", 1}, Case{R"({"minSizeMb":3})", 1},
                        Case{R"({"minSizeMb":4})", 0}}) {
    Json done = search(c.body);
    EXPECT_EQ(done["groups"].size(), c.groups) << c.body;
  }
}

TEST_F(DedupeCommand, BadMinimumIsRefusedAndStartsNothing) {
  scan();
  // A negative, a fractional and a string value are each refused with 400 and a message naming the
  // field.
  for (const char* body : {R"({"minSizeMb":-1})", R"({"minSizeMb":1.5})", R"({"minSizeMb":"10"})"}) {
    auto reply = hosted.invoke("dedupe_start", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_NE(reply.body.find("minSizeMb"), std::string::npos) << reply.body;
  }
  // Nothing was started: the first "dedupe:done" is that of a search started now, which
  // a default search (2 files) would not match.
  Json done = search(R"({"minSizeMb":4})");
  EXPECT_EQ(done["scannedFiles"], 0);
}

TEST_F(DedupeCommand, TwoSearchesEachEndWithTheirOwnEvent) {
  scan();
  // Two searches started back to back both answer 200; the loop then needs two "dedupe:done"
  // events, skipping any other events between them.
  ASSERT_EQ(hosted.invoke("dedupe_start").status, 200);
  ASSERT_EQ(hosted.invoke("dedupe_start").status, 200);
  int done = 0;
  while (done < 2) {
    auto event = hosted.events->next();
    // An empty result from next() means the stream ended, which fails the test with the count
    // reached so far.
    ASSERT_TRUE(event) << "only " << done << " dedupe:done";
    if (event->name == "dedupe:done") ++done;
  }
}

}  // namespace
}  // namespace tallowmere
