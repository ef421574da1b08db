// The usage report through the router: built from the last scan, returned,
// saved and posted; and the server host's save dialog.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <regex>
#include <thread>

#include "commands/app_context.h"
#include "commands/report.h"
#include "commands/router.h"
#include "http_receiver.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// A scan of drive "/d" whose entries below the root `fill` adds.
template <class Fill>
std::shared_ptr<const ScanResult> scan_of(Fill fill, std::uint64_t total, std::uint64_t free) {
  EntryList list;
  // The root entry is its own parent, is a folder and has an empty name.
  list.add(kRootId, kRootId, 0, true, "");
  fill(list);
  // Each scan is of drive "/d" in "walk" mode; total and free are the drive's byte counts, which
  // give the used bytes and percent.
  return std::make_shared<const ScanResult>(build_scan_tree(std::move(list), "/d", "walk", {total, free}));
}

// One folder with one file, one file at the top.
void small_tree(EntryList& list) {
  // The expected paths, such as /d/docs and /d/big.bin, show that parent 5 places these entries
  // directly under the root.
  list.add(6, 5, 0, true, "docs");
  list.add(7, 6, 40, false, "a.txt");
  list.add(8, 5, 60, false, "big.bin");
}
void no_entries(EntryList&) {}

// The saved form of small_tree's report at 873 of 1000 bytes used, with its time stamp left open.
std::string saved_text(const std::string& generated_at) {
  // The pretty form uses two-space indents and keeps keys in the order the report lists them. For
  // example, used is 1000 - 127 = 873 bytes, which is 87.3 percent. Top files run largest first,
  // 60 bytes then 40, and docs counts the 40 bytes of a.txt.
  return R"({
  "app": "Tallowmere",
  "generatedAt": ")" + generated_at + R"(",
  "drive": "/d",
  "mode": "walk",
  "totalBytes": 1000,
  "usedBytes": 873,
  "freeBytes": 127,
  "usedPercent": 87.3,
  "fileCount": 2,
  "dirCount": 2,
  "topFiles": [
    {
      "path": "/d/big.bin",
      "name": "big.bin",
      "size": 60
    },
    {
      "path": "/d/docs/a.txt",
      "name": "a.txt",
      "size": 40
    }
  ],
  "topDirs": [
    {
      "path": "/d/docs",
      "size": 40
    }
  ]
})";
}

// The same report with every object's keys in ascending byte order, compact.
std::string sorted_text(const std::string& generated_at) {
  // Byte order puts "dirCount" before "drive" ('i' < 'r') and "topDirs" before "topFiles" ('D' <
  // 'F'). Arrays keep their order; only the keys inside each object move.
  return R"({"app":"Tallowmere","dirCount":2,"drive":"/d","fileCount":2,"freeBytes":127,"generatedAt":")" +
         generated_at +
         R"(","mode":"walk","topDirs":[{"path":"/d/docs","size":40}],"topFiles":[{"name":"big.bin",)"
         R"("path":"/d/big.bin","size":60},{"name":"a.txt","path":"/d/docs/a.txt","size":40}],)"
         R"("totalBytes":1000,"usedBytes":873,"usedPercent":87.3})";
}

// The stamp is taken from the output itself, so a comparison checks every other byte exactly. A
// missing stamp gives an empty string, and the comparison then fails.
std::string generated_at_of(const std::string& json_text) {
  const Json parsed = Json::parse(json_text);
  return parsed.contains("generatedAt") ? parsed["generatedAt"].get<std::string>() : std::string();
}

// The router is built on app, which is declared before it, so app already exists when router's
// constructor runs.
class Report : public ::testing::Test {
 protected:
  Report() : router(app) {}

  // The arguments are sent as compact JSON text, the same form the page sends, and go to the
  // command with that name.
  CommandReply call(std::string_view name, const Json& args = Json::object()) {
    return router.dispatch(name, dump_compact(args));
  }
  // An empty string stands for no webhook configured.
  void set_url(const std::string& url) { app.state.config.enterprise.reportWebhookUrl = url; }

  test::ScratchEnv env;
  AppContext app;
  Router router;
};

// The webhook check comes before the scan check. With no URL, send fails with the webhook text
// even though there is no scan. With a URL set, send fails with the scan text. In every case no
// file is written and nothing is posted.
TEST_F(Report, BeforeAnyScan) {
  test::HttpReceiver receiver;
  const fs::path target = env.root() / "r.json";
  const struct {
    const char* command;
    std::string url;
    Json args;
    const char* error;
  } cases[] = {
      {"report_generate", "", Json::object(), "请先扫描一个盘"},
      {"report_save", "", Json{{"path", target.string()}}, "请先扫描一个盘"},
      {"report_send", "", Json::object(), "未配置回传 webhook（设置页企业版设置）"},
      {"report_send", receiver.url(), Json::object(), "请先扫描一个盘"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.url);
    set_url(c.url);
    auto reply = call(c.command, c.args);
    EXPECT_EQ(reply.status, ReplyStatus::failed);
    EXPECT_EQ(reply.value, c.error);
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(receiver.requests().empty());
}

TEST_F(Report, NoUrlFailsAfterAScanToo) {
  app.scan_result.set(scan_of(small_tree, 1000, 127));
  auto reply = call("report_send");
  EXPECT_EQ(reply.status, ReplyStatus::failed);
  EXPECT_EQ(reply.value, "未配置回传 webhook（设置页企业版设置）");
}

TEST_F(Report, GenerateAnswersTheReportWithSortedKeys) {
  app.scan_result.set(scan_of(small_tree, 1000, 127));
  auto reply = call("report_generate");
  ASSERT_EQ(reply.status, ReplyStatus::ok) << reply.value;
  // The compact dump of the reply value must equal sorted_text byte for byte, apart from the
  // stamp.
  const std::string text = dump_compact(reply.value);
  EXPECT_EQ(text, sorted_text(generated_at_of(text)));
}

// Used is total minus free. For 2000 bytes with 1999 free, 1 byte is used, which is 0.05 percent
// and rounds up to 0.1. With 1995 free it is 0.25 percent, giving 0.3. With 2999 of 3000 free it
// is 0.033 percent, giving 0.0. A total of 0 gives 0.0. The 2^62 case checks that large sizes
// still give 50.0.
TEST_F(Report, UsedPercentHasOneDecimalWithHalvesRoundedAwayFromZero) {
  const struct {
    std::uint64_t total, free;
    double percent;
  } cases[] = {
      {0, 0, 0.0},         {1000, 127, 87.3},   {10000, 1266, 87.3}, {1000, 0, 100.0},
      {2000, 1999, 0.1} /* 0.5 per mille */,     {2000, 1995, 0.3} /* 2.5 */, {3000, 2999, 0.0}, {1000, 1000, 0.0},
      {std::uint64_t{1} << 62, std::uint64_t{1} << 61, 50.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.total - c.free) + " of " + std::to_string(c.total));
    app.scan_result.set(scan_of(no_entries, c.total, c.free));
    auto reply = call("report_generate");
    ASSERT_EQ(reply.status, ReplyStatus::ok) << reply.value;
    // The value stays a floating-point number even when it is whole, as with 0.0 or 100.0.
    EXPECT_TRUE(reply.value["usedPercent"].is_number_float());
    EXPECT_EQ(reply.value["usedPercent"].get<double>(), c.percent);
  }
}

// The expectations show that the fifty kept are f0 to f49, in the order they were listed, and are
// then sorted largest first. So dirs[0] is f49 with 50 bytes and dirs[49] is f0 with 1 byte. f50
// to f59 are left out even though they are larger, and the second-level "nested" folder never
// appears. Top files are not capped at fifty here: all 60 are listed.
TEST_F(Report, TopDirsAreTheFirstFiftyRootFoldersLargestFirst) {
  // Sixty folders, the n-th holding a file of n + 1 bytes; a nested folder that must not appear.
  auto sixty = [](EntryList& list) {
    for (std::uint64_t n = 0; n < 60; ++n) list.add(6 + n, 5, 0, true, "f" + std::to_string(n));
    for (std::uint64_t n = 0; n < 60; ++n) list.add(100 + n, 6 + n, n + 1, false, "x");
    list.add(200, 6 + 59, 0, true, "nested");
  };
  app.scan_result.set(scan_of(sixty, 0, 0));

  auto reply = call("report_generate");
  ASSERT_EQ(reply.status, ReplyStatus::ok) << reply.value;
  const Json& dirs = reply.value["topDirs"];
  ASSERT_EQ(dirs.size(), 50u);
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    EXPECT_EQ(dirs[i]["path"], "/d/f" + std::to_string(49 - i));
    EXPECT_EQ(dirs[i]["size"], 50 - i);
  }
  EXPECT_EQ(reply.value["topFiles"].size(), 60u);
}

TEST_F(Report, RootWithoutFoldersHasNoTopDirs) {
  app.scan_result.set(scan_of([](EntryList& list) { list.add(6, 5, 9, false, "only.txt"); }, 100, 50));
  auto reply = call("report_generate");
  ASSERT_EQ(reply.status, ReplyStatus::ok) << reply.value;
  // With no folders, topDirs is still present, as an empty array.
  EXPECT_EQ(reply.value["topDirs"], Json::array());
  EXPECT_EQ(reply.value["topFiles"].size(), 1u);
}

TEST_F(Report, TwoReportsDifferOnlyInTheirTimeStamp) {
  app.scan_result.set(scan_of(small_tree, 1000, 127));
  auto first = call("report_generate");
  // The 5 ms pause ensures the two stamps differ. Once the stamps are removed, the rest of the two
  // reports must be identical.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto second = call("report_generate");
  ASSERT_EQ(first.status, ReplyStatus::ok);
  ASSERT_EQ(second.status, ReplyStatus::ok);
  EXPECT_NE(first.value["generatedAt"], second.value["generatedAt"]);
  first.value.erase("generatedAt");
  second.value.erase("generatedAt");
  EXPECT_EQ(first.value, second.value);
}

// Fractions of a second are cut, not rounded, to 100-nanosecond units, and trailing zeros are
// dropped. So 123456789 ns becomes .1234567, 99 ns leaves no fraction at all, and 500 ms becomes
// .5.
TEST(ReportTime, AtMostSevenFractionDigitsCutNotRounded) {
  using namespace std::chrono;
  const SystemTime base = sys_days{2025y / March / 7} + 12h + 1s;
  const struct {
    nanoseconds past;
    const char* text;
  } cases[] = {
      {0ns, "2025-03-07T12:00:01Z"},
      {500ms, "2025-03-07T12:00:01.5Z"},
      {123456789ns, "2025-03-07T12:00:01.1234567Z"},
      {999999999ns, "2025-03-07T12:00:01.9999999Z"},
      {99ns, "2025-03-07T12:00:01Z"},
      {100ns, "2025-03-07T12:00:01.0000001Z"},
  };
  // build_usage_report is called directly with a given time, without the router; a list with no
  // entries is enough because only the stamp is checked.
  const ScanResult empty = build_scan_tree(EntryList{}, "/d", "walk", {0, 0});
  for (const auto& c : cases) EXPECT_EQ(build_usage_report(empty, base + c.past).generatedAt, c.text);
}

TEST_F(Report, SaveWritesThePrettyFormWholeAndAnswersThePath) {
  app.scan_result.set(scan_of(small_tree, 1000, 127));
  const fs::path target = env.root() / "saved report.json";
  // The old 5000-byte file is longer than the report, so any leftover bytes would show up in the
  // comparison below.
  write_text(target, std::string(5000, 'x'));  // an older, longer file is replaced entirely

  auto reply = call("report_save", {{"path", target.string()}});
  ASSERT_EQ(reply.status, ReplyStatus::ok) << reply.value;
  EXPECT_EQ(reply.value, target.string());
  const std::string text = read_text(target);
  EXPECT_EQ(text, saved_text(generated_at_of(text)));
  // The fraction is optional, has one to seven digits and never ends in 0, which matches the
  // trimming checked in ReportTime.
  EXPECT_TRUE(std::regex_match(generated_at_of(text),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,6}[1-9])?Z)")))
      << generated_at_of(text);
}

// The file written is the one answered, so only one absolute file path will do.
TEST_F(Report, SaveRefusesAllButAnAbsoluteFileAndCarriesTheSystemsText) {
  // Each case names something that must not be written. A missing parent folder fails with the
  // system's own ENOENT text. A folder fails with the not-a-file text, including when the path has
  // a trailing "/" or "/.", goes through a symlink to the folder, or is a new name ending in "/".
  // Empty and relative paths fail with the relative-path text, including one that uses "..".
  app.scan_result.set(scan_of(small_tree, 1000, 127));
  const fs::path folder = env.root() / "folder";
  fs::create_directories(folder);
  fs::create_directory_symlink(folder, env.root() / "link");
  const std::string relative = "保存路径必须是绝对路径";
  const std::string not_a_file = "保存路径是文件夹，不是文件";
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {(env.root() / "missing" / "r.json").string(), platform::system_error_text(ENOENT)},
      {folder.string(), not_a_file},
      {folder.string() + "/", not_a_file},
      {folder.string() + "/.", not_a_file},
      {(env.root() / "link").string(), not_a_file},
      {(env.root() / "new").string() + "/", not_a_file},
      {"", relative},
      {"r.json", relative},
      {"./folder/../r.json", relative},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto reply = call("report_save", {{"path", c.path}});
    EXPECT_EQ(reply.status, ReplyStatus::failed);
    EXPECT_EQ(reply.value, c.error);
  }
  // Afterwards the folder is still empty, the link is still a link, and no "new" folder has been
  // created.
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(fs::is_symlink(env.root() / "link"));
  EXPECT_FALSE(fs::exists(env.root() / "new"));
  EXPECT_FALSE(fs::exists("r.json"));  // nothing landed in the working folder
  // A missing or non-string path is an argument error, not a failed save.
  EXPECT_EQ(call("report_save").status, ReplyStatus::invalid_args);
  EXPECT_EQ(call("report_save", {{"path", 3}}).status, ReplyStatus::invalid_args);
}

TEST_F(Report, SendPostsTheCompactSortedForm) {
  app.scan_result.set(scan_of(small_tree, 1000, 127));
  test::HttpReceiver receiver;
  set_url(receiver.url());
  auto reply = call("report_send");
  ASSERT_EQ(reply.status, ReplyStatus::ok) << reply.value;
  // A successful send answers null. Its single request is a JSON POST whose body is the compact
  // sorted form.
  EXPECT_TRUE(reply.value.is_null());
  const auto seen = receiver.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/hook");
  EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(seen[0].body, sorted_text(generated_at_of(seen[0].body)));
}

// A non-2xx answer is reported as "HTTP" followed by the status code. An unusable URL is reported
// with the HTTP client's own text. The single request recorded afterwards shows the ftp URL was
// never posted to the receiver.
TEST_F(Report, SendFailuresCarryTheStatusOrTheClientsText) {
  app.scan_result.set(scan_of(small_tree, 1000, 127));
  test::HttpReceiver receiver;
  receiver.respond(500);
  set_url(receiver.url());
  auto reply = call("report_send");
  EXPECT_EQ(reply.status, ReplyStatus::failed);
  EXPECT_EQ(reply.value, "HTTP 500");

  set_url("ftp://127.0.0.1/x");
  reply = call("report_send");
  EXPECT_EQ(reply.status, ReplyStatus::failed);
  EXPECT_FALSE(reply.value.get<std::string>().empty());
  EXPECT_EQ(receiver.requests().size(), 1u);
}

// ---- the save dialog of the server host ------------------------------------

// XDG_DOWNLOAD_DIR set, unset or restored around one test.
class DownloadDirVariable {
 public:
  // The variable's value is saved and then removed, so each test starts without it. The destructor
  // puts the saved value back, or removes the variable if there was none.
  DownloadDirVariable() {
    if (const char* value = std::getenv("XDG_DOWNLOAD_DIR")) saved_ = value;
    unsetenv("XDG_DOWNLOAD_DIR");
  }
  ~DownloadDirVariable() {
    if (saved_)
      setenv("XDG_DOWNLOAD_DIR", saved_->c_str(), 1);
    else
      unsetenv("XDG_DOWNLOAD_DIR");
  }
  void set(const std::string& value) { setenv("XDG_DOWNLOAD_DIR", value.c_str(), 1); }

 private:
  std::optional<std::string> saved_;
};

class SaveDialog : public Report {
 protected:
  // The scratch folder "dl" is created first and the variable is pointed at it, so by default the
  // dialog answers inside dl.
  SaveDialog() {
    downloads = env.root() / "dl";
    fs::create_directories(downloads);
    variable.set(downloads.string());
  }

  // The save dialog always answers ok with a full path; a reply that is not a string yields an
  // empty path, which fails the comparisons that follow.
  std::string ask(const Json& args) {
    auto reply = call("plugin:dialog|save", args);
    EXPECT_EQ(reply.status, ReplyStatus::ok) << reply.value;
    return reply.value.is_string() ? reply.value.get<std::string>() : std::string();
  }
  // The options carry a default name and a JSON filter.
  static Json with_default(const std::string& name) {
    return {{"options", {{"defaultPath", name}, {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}}}};
  }

  DownloadDirVariable variable;
  fs::path downloads;
};

// The default name is made into one safe name, with "/" replaced by "_". Empty, ".", "..", a
// non-string defaultPath, and missing or null options all fall back to "Tallowmere-report.json".
// The answer's parent must always be the download folder.
TEST_F(SaveDialog, AnswersTheDefaultNameInTheDownloadFolderMadeSafe) {
  const struct {
    Json args;
    const char* name;
  } cases[] = {
      {with_default("Tallowmere-report-D.json"), "Tallowmere-report-D.json"},
      {with_default("Tallowmere-report-/.json"), "Tallowmere-report-_.json"},
      {with_default("Tallowmere-report-/home.json"), "Tallowmere-report-_home.json"},
      {with_default("../../etc/passwd"), ".._.._etc_passwd"},
      {with_default(""), "Tallowmere-report.json"},
      {with_default("."), "Tallowmere-report.json"},
      {with_default(".."), "Tallowmere-report.json"},
      {Json{{"options", nullptr}}, "Tallowmere-report.json"},
      {Json::object(), "Tallowmere-report.json"},
      {Json{{"options", {{"title", "x"}}}}, "Tallowmere-report.json"},
      {Json{{"options", {{"defaultPath", 5}}}}, "Tallowmere-report.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dump_compact(c.args));
    const fs::path answer = ask(c.args);
    EXPECT_EQ(answer, downloads / c.name);
    EXPECT_EQ(answer.parent_path(), downloads);
  }
}

// A taken name gets " (n)" before its extension, with n counting up from 1. A folder and a
// dangling symlink count as taken too, which is why the second ask skips (1) and (2) and answers
// (3). A name without an extension, such as "notes", gets the number at its end.
TEST_F(SaveDialog, TakenNamesGetANumberBeforeTheExtension) {
  const auto name = with_default("Tallowmere-report-_home.json");
  write_text(downloads / "Tallowmere-report-_home.json", "old");
  EXPECT_EQ(ask(name), (downloads / "Tallowmere-report-_home (1).json").string());
  fs::create_directory(downloads / "Tallowmere-report-_home (1).json");
  fs::create_symlink(env.root() / "nowhere", downloads / "Tallowmere-report-_home (2).json");  // dangling
  EXPECT_EQ(ask(name), (downloads / "Tallowmere-report-_home (3).json").string());

  write_text(downloads / "notes", "");
  EXPECT_EQ(ask(with_default("notes")), (downloads / "notes (1)").string());
}

// The scratch root acts as the home folder, and config/user-dirs.dirs under it as the user-dirs
// file, as the expected paths show. A variable naming an existing folder is used first. Next comes
// a user-dirs entry that names an existing folder, either written with $HOME or absolute.
// Otherwise Downloads under home is used if it exists, and home itself if not. A relative
// user-dirs entry is not used.
TEST_F(SaveDialog, DownloadFolderFromTheEnvironmentUserDirsDownloadsOrHome) {
  const fs::path home = env.root();
  const fs::path user_dirs = home / "config" / "user-dirs.dirs";
  fs::create_directories(home / "Téléchargements");
  const struct {
    const char* label;
    std::optional<std::string> variable;
    std::optional<std::string> file;
    bool downloads_exists;
    fs::path expected;
  } cases[] = {
      {"variable", downloads.string(), std::nullopt, true, downloads},
      {"user-dirs", std::nullopt, "# c\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
       true, home / "Téléchargements"},
      {"user-dirs absolute", std::nullopt, "XDG_DOWNLOAD_DIR=\"" + downloads.string() + "\"\n", false, downloads},
      {"user-dirs missing folder", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/gone\"\n", true, home / "Downloads"},
      {"user-dirs relative", std::nullopt, "XDG_DOWNLOAD_DIR=\"dl\"\n", false, home},
      {"variable missing folder", (home / "gone").string(), std::nullopt, true, home / "Downloads"},
      {"Downloads", std::nullopt, std::nullopt, true, home / "Downloads"},
      {"home", std::nullopt, std::nullopt, false, home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.variable)
      variable.set(*c.variable);
    else
      unsetenv("XDG_DOWNLOAD_DIR");
    // The user-dirs file and the Downloads folder are rebuilt for each case, so nothing is carried
    // over from the case before.
    fs::remove(user_dirs);
    if (c.file) write_text(user_dirs, *c.file);
    fs::remove(home / "Downloads");
    if (c.downloads_exists) fs::create_directory(home / "Downloads");
    EXPECT_EQ(fs::path(ask(Json::object())), c.expected / "Tallowmere-report.json");
  }
}

}  // namespace
}  // namespace tallowmere
