// Scans driven the way the page drives them: commands over the real server
// host on 127.0.0.1, events read from /ipc/events.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "history/history.h"
#include "platform/platform.h"
#include "scan_session_support.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

TEST_F(ScanSession, ResultMatchesTheFileSystem) {
  const auto counts = test::make_tree(root, 40, 25);
  // Slow enough that progress is due: 48 folders × 10 ms, one at a time (a walk whose
  // listings wait adds threads).
  app.walk_options.threads = 1;
  app.walk_options.max_threads = 1;
  // The listing still goes to the real function after the delay, so the result continues to match
  // the disk.
  app.walk_options.list = [](const std::string& path, platform::Listing& out) {
    std::this_thread::sleep_for(10ms);
    return platform::list_directory(path, out);
  };
  // scan_start replies at once with 200 and JSON null; the result itself arrives only as events.
  auto started = invoke("scan_start", start_body(root));
  ASSERT_EQ(started.status, 200);
  EXPECT_EQ(started.body, "null");

  // Events are read up to scan:done. The first one must be a progress event of the walk, sent
  // before any folder is finished (dirs 0) and naming a path under the root.
  auto seen = events->until("scan:done");
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back().name, "scan:done");
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().name, "scan:progress");
  auto progress = Json::parse(seen.front().data);
  EXPECT_EQ(progress["phase"], "walk");
  EXPECT_EQ(progress["mode"], "walk");
  EXPECT_EQ(progress["dirs"], 0);
  EXPECT_TRUE(progress["current"].get<std::string>().starts_with(root)) << seen.front().data;
  auto done = Json::parse(seen.back().data);
  EXPECT_EQ(done["drive"], root);
  EXPECT_EQ(done["mode"], "walk");
  // useMft was asked for, yet the finished scan reports the walk mode with mftMode false.
  EXPECT_EQ(done["mftMode"], false);
  EXPECT_EQ(done["fileCount"], counts.files);

  auto summary = invoke_json("scan_get_summary");
  EXPECT_EQ(summary["fileCount"], counts.files);
  EXPECT_EQ(summary["dirCount"], counts.folders + 1);  // the root counts
  // What is in use and what is available: on Linux, as df says, root's reserve is neither.
  EXPECT_LE(summary["usedBytes"].get<std::uint64_t>() + summary["freeBytes"].get<std::uint64_t>(),
            summary["totalBytes"].get<std::uint64_t>());
  EXPECT_GT(summary["usedBytes"].get<std::uint64_t>(), 0u);
  // Exactly 100 files are reported as top files, so the tree must hold at least that many. Each
  // one must be a regular file whose length and name agree with the disk.
  ASSERT_EQ(summary["topFiles"].size(), 100u);
  for (const auto& file : summary["topFiles"]) {
    const std::filesystem::path path = file["path"].get<std::string>();
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_EQ(std::filesystem::file_size(path), file["apparentSize"]);
    EXPECT_EQ(path.filename(), file["name"].get<std::string>());
  }
  auto tree = invoke_json("scan_get_tree");
  // The flat tree has one entry per folder with the root first, and the root's two sizes equal the
  // summary's scan totals.
  EXPECT_EQ(tree.size(), counts.folders + 1);
  // The folders' own lengths come on top of the files' (none on Windows).
  EXPECT_GE(tree[0]["apparentSize"].get<std::uint64_t>(), counts.bytes);
  EXPECT_EQ(tree[0]["apparentSize"], summary["scanApparentBytes"]);
  EXPECT_EQ(tree[0]["size"], summary["scanBytes"]);
  EXPECT_EQ(tree[0]["path"], root);

  // recent_history reads what the scan recorded: one record holding one drive, the root, with the
  // same usedBytes as the summary.
  auto history = recent_history(std::nullopt);
  ASSERT_EQ(history.size(), 1u);
  ASSERT_EQ(history[0].drives.size(), 1u);
  EXPECT_EQ(history[0].drives[0].letter, root);
  EXPECT_EQ(history[0].drives[0].usedBytes, summary["usedBytes"]);
}

TEST_F(ScanSession, ChildrenAreLargestFirstWithTiesInListingOrder) {
  test::write_text(std::filesystem::path(root) / "big.bin", std::string(300, 'x'));
  for (const char* name : {"a", "b", "c"}) test::write_text(std::filesystem::path(root) / name, std::string(100, 'x'));
  test::write_text(std::filesystem::path(root) / "sub" / "inner", std::string(100, 'x'));  // a folder of 100 bytes
  invoke("scan_start", start_body(root));
  ASSERT_EQ(events->until("scan:done").back().name, "scan:done");

  platform::Listing listing;
  ASSERT_TRUE(platform::list_directory(root, listing));
  std::map<std::string, std::size_t> listed_at;
  // Each name is mapped to its place in the raw listing; size() is read before the insert, so the
  // first name gets 0, the second 1, and so on.
  for (const auto& item : listing.items) listed_at.emplace(listing.name(item), listed_at.size());

  // Largest on the disk first (small files take whole blocks, so sizes tie); equal sizes in listing order.
  auto children = invoke_json("scan_get_children", R"({"dirId": 0})");
  // The root holds big.bin, a, b, c and the folder sub.
  ASSERT_EQ(children.size(), 5u);
  // Adjacent children must never grow in size. Where two sizes tie, the earlier one must also come
  // earlier in the listing.
  for (std::size_t i = 1; i < children.size(); ++i) {
    const auto before = children[i - 1]["size"].get<std::uint64_t>(), now = children[i]["size"].get<std::uint64_t>();
    EXPECT_GE(before, now) << i;
    if (before == now) {
      EXPECT_LT(listed_at.at(children[i - 1]["name"]), listed_at.at(children[i]["name"])) << i;
    }
  }
  for (const auto& child : children) {
    if (child["name"] == "big.bin") {
      EXPECT_EQ(child["apparentSize"], 300u);
    }
  }
  // Every child points at folder 0 and has the joined path. Folders carry positive ids and files
  // negative ones.
  for (const auto& child : children) {
    EXPECT_EQ(child["parent"], 0);
    EXPECT_EQ(child["path"], root + platform::kPathSeparator + child["name"].get<std::string>());
    if (child["isDir"].get<bool>())
      EXPECT_GT(child["id"].get<std::int64_t>(), 0);
    else
      EXPECT_LT(child["id"].get<std::int64_t>(), 0);
  }
  // An id that names no folder, including 4294967295, gives an empty list rather than an error.
  EXPECT_EQ(dump_compact(invoke_json("scan_get_children", R"({"dirId": 2})")), "[]");
  EXPECT_EQ(dump_compact(invoke_json("scan_get_children", R"({"dirId": 4294967295})")), "[]");
  // A negative or missing dirId is rejected with 400.
  EXPECT_EQ(invoke("scan_get_children", R"({"dirId": -1})").status, 400);
  EXPECT_EQ(invoke("scan_get_children", "{}").status, 400);
}

TEST_F(ScanSession, SecondStartIsRefusedAndCancelKeepsThePreviousResult) {
  test::make_tree(root, 3, 2);
  invoke("scan_start", start_body(root));
  ASSERT_EQ(events->until("scan:done").back().name, "scan:done");
  wait_until_idle();  // the worker empties its slot just after the event
  const auto previous = invoke("scan_get_summary").body;

  auto gate = std::make_shared<test::Gate>();
  // The root's own listing, passed with a trailing separator, goes through, and the first listing
  // below it is held. The second scan is therefore certainly running when the next start arrives.
  app.walk_options.list = [gate, this](const std::string& path, platform::Listing& out) {
    if (path != root + platform::kPathSeparator) gate->arrive_and_wait();
    return platform::list_directory(path, out);
  };
  ASSERT_EQ(invoke("scan_start", start_body(root)).status, 200);
  gate->wait_for_arrival();

  // While the slot is taken, another start is refused with 400 and a fixed message.
  auto again = invoke("scan_start", start_body(root));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, "\"已有扫描任务在运行\"");
  EXPECT_EQ(invoke("scan_is_running").body, "true");
  EXPECT_EQ(invoke("scan_cancel").body, "true");
  // Cancel is asked first and the gate opened after, so the held worker resumes and then sees the
  // cancel.
  gate->open();

  auto seen = events->until("scan:error");
  ASSERT_EQ(seen.back().name, "scan:error");
  // A cancelled scan ends in scan:error with a fixed marker message and leaves the earlier summary
  // in place.
  EXPECT_EQ(seen.back().data, R"({"message":"__cancelled__"})");
  EXPECT_EQ(invoke("scan_get_summary").body, previous);
  wait_until_idle();
  // Once the worker has left the slot, there is nothing to cancel.
  EXPECT_EQ(invoke("scan_cancel").body, "false");

  // With the real lister back, a new start succeeds, which shows that the cancelled run freed the
  // slot.
  app.walk_options.list = platform::list_directory;
  EXPECT_EQ(invoke("scan_start", start_body(root)).status, 200);
  EXPECT_EQ(events->until("scan:done").back().name, "scan:done");
}

TEST_F(ScanSession, UnlistableRootIsOneEmptyFolder) {
  test::make_tree(root, 2, 2);
  // Every listing fails, yet the scan still finishes rather than erroring, with the root counted
  // as the one empty folder.
  app.walk_options.list = [](const std::string&, platform::Listing&) { return false; };
  invoke("scan_start", start_body(root));
  auto done = Json::parse(events->until("scan:done").back().data);
  EXPECT_EQ(done["fileCount"], 0);
  EXPECT_EQ(done["dirCount"], 1);
}

// Before any scan, the summary and the tree are refused with 400 and the same fixed text, and
// children replies with that text too.
TEST_F(ScanSession, QueriesBeforeAnyScan) {
  for (const char* name : {"scan_get_summary", "scan_get_tree"}) {
    auto reply = invoke(name);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "\"尚未扫描\"");
  }
  EXPECT_EQ(invoke("scan_get_children", R"({"dirId": 0})").body, "\"尚未扫描\"");
  EXPECT_EQ(invoke("scan_cancel").body, "false");
  // A start without useMft, or with a drive that is not a string, is rejected.
  EXPECT_EQ(invoke("scan_start", R"({"drive": "/"})").status, 400);  // useMft is required
  EXPECT_EQ(invoke("scan_start", R"({"drive": 5, "useMft": true})").status, 400);
  // The string is built with an explicit length of 5 so the embedded NUL is kept, and the reply
  // names both the argument and the command.
  auto cut = invoke("scan_start", dump_compact(Json{{"drive", root + std::string("\0/etc", 5)}, {"useMft", false}}));
  EXPECT_EQ(cut.status, 400);
  EXPECT_EQ(cut.body, "\"invalid args `drive` for command `scan_start`: a path must not contain U+0000 (NUL)\"");
  EXPECT_EQ(invoke("scan_is_running").body, "false");  // the slot was never taken: no worker
}

TEST_F(ScanSession, DriveListEndsWithTheGivenFolders) {
  // The given folders follow the system's volumes in the order given.
  app.extra_drives = {root, utf8_from_path(env.root())};
  std::filesystem::create_directories(root);
  auto drives = invoke_json("list_drives");
  ASSERT_GE(drives.size(), 2u);
  const auto& first_extra = drives[drives.size() - 2];
  std::vector<std::string> keys;
  for (auto it = first_extra.begin(); it != first_extra.end(); ++it) keys.push_back(it.key());
  // Each drive object has a fixed key order. For an extra folder, the label is its last path
  // component, drive_type is 3 and is_ntfs is false.
  EXPECT_EQ(keys, (std::vector<std::string>{"letter", "drive_type", "total_bytes", "free_bytes", "is_ntfs", "label"}));
  EXPECT_EQ(first_extra["letter"], root);
  EXPECT_EQ(first_extra["label"], "tree");
  EXPECT_EQ(first_extra["drive_type"], 3);
  EXPECT_EQ(first_extra["is_ntfs"], false);
  EXPECT_GT(first_extra["total_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(drives.back()["letter"], utf8_from_path(env.root()));
  // The system's own volumes come first: "/" on Linux.
  const auto volumes = platform::mounted_volumes();
  ASSERT_FALSE(volumes.empty());
  bool has_first_volume = false;
  // The first mounted volume must appear somewhere in the list.
  for (const auto& drive : drives) has_first_volume |= drive["letter"] == volumes.front().mount_point;
  EXPECT_TRUE(has_first_volume) << drives;
}

}  // namespace
}  // namespace tallowmere
