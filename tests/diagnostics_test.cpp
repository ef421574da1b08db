/*
 * Checks the diagnostics buffer and its export. Events go in through record_diagnostic and come
 * back through snapshot, oldest first. make_diagnostic_event turns one record into a compact JSON
 * object. export_diagnostics writes a buffer's snapshot into a "Tallowmere" folder under the given
 * temp folder, named after the given instant. Fixed instants make every name and timestamp exact.
 */
#include <gtest/gtest.h>

#include <functional>

#include "diagnostics/diagnostics.h"
#include "test_support.h"
#include "util/path.h"

namespace tallowmere {
namespace {

// 501 records against a limit of 500: the oldest, "1", is dropped, so "2" comes first.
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
  // One hour and 500 ms into the day: the timestamp ends in 01:00:00.5Z.
  const auto at = sys_days{year{2025} / 3 / 7} + hours(1) + milliseconds(500);
  // Absent details and JSON null both print as null. Event keys come out sorted, while the details
  // object keeps its own key order.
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
  // The colons of 13:05:09 become hyphens in the file name.
  const auto at = sys_days{year{2025} / 3 / 7} + hours(13) + minutes(5) + seconds(9);

  auto empty = export_diagnostics(buffer, env.temp_dir(), at);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, env.temp_dir() / "Tallowmere" / "diagnostics-2025-03-07T13-05-09Z.json");
  auto document = Json::parse(test::read_text(*empty));
  EXPECT_EQ(dump_compact(document), R"({"app":"Tallowmere","events":[],"exportedAt":"2025-03-07T13:05:09Z","logDir":)" +
                                        dump_compact(Json(utf8_from_path(env.log_dir()))) + "}");

  record_diagnostic(buffer, "session", "quit requested", Json{{"reason", "tray"}}, "info");
  auto again = export_diagnostics(buffer, env.temp_dir(), at);  // same instant: same file, replaced
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *empty);
  EXPECT_EQ(Json::parse(test::read_text(*again))["events"].size(), 1u);
  // The file ends right after the closing brace, with no newline.
  EXPECT_FALSE(test::read_text(*again).ends_with("\n"));
}

TEST(Diagnostics, ExportFolderAndFileAreTheUsersAlone) {
  namespace fs = std::filesystem;
  // A missing folder is created; a folder that is open to all must end up closed. Both must then
  // be private to the user.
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
    // The export is still checked on such systems; only the access checks are skipped.
    if (!test::files_keep_access_lists()) continue;  // reported below
    EXPECT_TRUE(test::private_to_user(folder)) << label;
    EXPECT_TRUE(test::private_to_user(*exported)) << label;
  }
  if (!test::files_keep_access_lists()) GTEST_SKIP() << "the system keeps no access lists on files";
}

}  // namespace
}  // namespace tallowmere
