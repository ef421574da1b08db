#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "diagnostics/diagnostics.h"
#include "test_support.h"

namespace tallowmere {
namespace {

TEST(Diagnostics, BufferKeepsTheNewest500) {
  DiagnosticsBuffer buffer;
  for (int i = 1; i <= 501; ++i) record_diagnostic(buffer, "c", std::to_string(i), std::nullopt, "info");
  auto events = buffer.snapshot();
  ASSERT_EQ(events.size(), 500u);
  EXPECT_EQ(events.front()["message"], "2");
  EXPECT_EQ(events.back()["message"], "501");
}

TEST(Diagnostics, EventKeysAndValues) {
  using namespace std::chrono;
  const auto at = sys_days{year{2025} / 3 / 7} + hours(1) + milliseconds(500);
  const std::pair<std::optional<Json>, std::string> details[] = {
      {std::nullopt, "null"},
      {Json(nullptr), "null"},
      {Json(5), "5"},
      {Json("text"), "\"text\""},
      {Json::parse(R"({"z": 1, "a": [true]})"), R"({"z":1,"a":[true]})"},
  };
  for (const auto& [value, compact] : details) {
    auto event = make_diagnostic_event("ui", "hello", value, "WARN", at);
    EXPECT_EQ(dump_compact(event),
              R"({"category":"ui","details":)" + compact +
                  R"(,"level":"WARN","message":"hello","ts":"2025-03-07T01:00:00.5Z"})");
  }
}

TEST(Diagnostics, ExportWritesOneColonFreeFile) {
  test::ScratchEnv env;
  DiagnosticsBuffer buffer;
  using namespace std::chrono;
  const auto at = sys_days{year{2025} / 3 / 7} + hours(13) + minutes(5) + seconds(9);

  auto empty = export_diagnostics(buffer, env.temp_dir(), at);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, env.temp_dir() / "Tallowmere" / "diagnostics-2025-03-07T13-05-09Z.json");
  auto document = Json::parse(test::read_text(*empty));
  EXPECT_EQ(dump_compact(document), R"({"app":"Tallowmere","events":[],"exportedAt":"2025-03-07T13:05:09Z","logDir":")" +
                                        env.log_dir().string() + "\"}");

  record_diagnostic(buffer, "session", "quit requested", Json{{"reason", "tray"}}, "info");
  auto again = export_diagnostics(buffer, env.temp_dir(), at);  // same instant: same file, replaced
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *empty);
  EXPECT_EQ(Json::parse(test::read_text(*again))["events"].size(), 1u);
  EXPECT_FALSE(test::read_text(*again).ends_with("\n"));
}

TEST(Diagnostics, ExportFolderAndFileAreTheUsersAlone) {
  namespace fs = std::filesystem;
  const std::pair<const char*, std::function<void(const fs::path&)>> setups[] = {
      {"missing", [](const fs::path&) {}},
      {"ours but open to all", [](const fs::path& folder) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::all);
       }},
  };
  for (const auto& [label, setup] : setups) {
    test::ScratchEnv env;
    const auto folder = env.temp_dir() / "Tallowmere";
    setup(folder);
    auto exported = export_diagnostics(DiagnosticsBuffer{}, env.temp_dir(), std::chrono::system_clock::now());
    ASSERT_TRUE(exported) << label << ": " << exported.error();
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << label;
    EXPECT_EQ(fs::status(*exported).permissions(), fs::perms::owner_read | fs::perms::owner_write) << label;
  }
}

// Another user who makes the folder first must neither read nor delete the exports.
TEST(Diagnostics, ExportRefusesAFolderThatIsNotTheUsersOwn) {
  namespace fs = std::filesystem;
  struct Case {
    const char* label;
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> setup;
    std::string error;  // the whole text, or its end after the folder's path
  };
  const Case cases[] = {
      {"a file", [](const fs::path& folder, const fs::path&) { test::write_text(folder, "not a folder"); },
       "Not a directory"},
      {"a link to a folder of ours",
       [](const fs::path& folder, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, folder); },
       " is a link; files are only written to a folder of the user's own"},
      {"another user's folder",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::all);
         ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0) << "giving the folder away needs root";
       },
       " belongs to another user; files are only written to a folder of the user's own"},
  };
  for (const auto& c : cases) {
    test::ScratchEnv env;
    const auto folder = env.temp_dir() / "Tallowmere";
    const auto elsewhere = env.root() / "elsewhere";
    fs::create_directory(elsewhere);
    c.setup(folder, elsewhere);
    const auto before = fs::symlink_status(folder).permissions();

    auto result = export_diagnostics(DiagnosticsBuffer{}, env.temp_dir(), std::chrono::system_clock::now());
    ASSERT_FALSE(result) << c.label;
    const std::string expected = c.error.starts_with(" ") ? folder.string() + c.error : c.error;
    EXPECT_EQ(result.error(), expected) << c.label;
    EXPECT_EQ(fs::symlink_status(folder).permissions(), before) << c.label;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.label;
    if (fs::is_directory(fs::symlink_status(folder))) {
      EXPECT_TRUE(fs::is_empty(folder)) << c.label;
    }
  }
}

}  // namespace
}  // namespace tallowmere
