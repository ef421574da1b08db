// Scans over the server host where Linux decides the outcome: the system's
// texts for roots that are not folders, and the file manager asked through the
// fake xdg-open.
#include <gtest/gtest.h>

#include <filesystem>

#include "scan_session_support.h"

namespace tallowmere {
namespace {

TEST_F(ScanSession, RootsThatAreNotFoldersFailAndRecordNothing) {
  test::write_text(env.root() / "file.txt", "x");
  const std::pair<std::string, std::string> cases[] = {
      {(env.root() / "missing").string(), "No such file or directory"},
      {(env.root() / "file.txt").string(), "Not a directory"},
  };
  for (const auto& [drive, message] : cases) {
    ASSERT_EQ(invoke("scan_start", start_body(drive)).status, 200);
    auto seen = events->until("scan:error");
    ASSERT_EQ(seen.back().name, "scan:error") << drive;
    EXPECT_EQ(Json::parse(seen.back().data)["message"], message);
    wait_until_idle();
  }
  EXPECT_FALSE(std::filesystem::exists(env.data_dir() / "history.json"));
  EXPECT_EQ(invoke("scan_get_summary").body, "\"尚未扫描\"");
}

TEST_F(ScanSession, OpenInExplorer) {
  test::write_text(env.root() / "shown.txt", "x");
  for (const char* body : {R"({"path": "a.txt"})", R"({"path": ""})"}) {
    auto reply = invoke("open_in_explorer", body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "\"路径无效\"");
  }
  ASSERT_EQ(invoke("open_in_explorer", dump_compact(Json{{"path", (env.root() / "shown.txt").string()}})).status, 200);
  EXPECT_EQ(env.wait_for_opener_calls(1), std::vector<std::string>{env.root().string()});
}

}  // namespace
}  // namespace tallowmere
