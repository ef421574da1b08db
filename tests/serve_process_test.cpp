// The whole program as a user starts it: `tallowmere serve` in its own process.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "config/app_config.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tallowmere {
namespace {

using test::read_text;

// Joins the text of every file in the folder whose name begins "tallowmere.log.", in the order
// test::files_starting_with gives them, so a search finds a log line whichever file holds it.
std::string all_logs(const std::filesystem::path& folder) {
  std::string text;
  for (const auto& file : test::files_starting_with(folder, "tallowmere.log.")) text += read_text(file);
  return text;
}

// Runs the built program as a child process. start() must come first, because invoke() and stop()
// use the child, port and token it sets; env is the scratch environment whose data and log folders
// the tests read back.
class ServeProcess : public ::testing::Test {
 protected:
  // Asks for port 0 and learns the real port and the token only from the child's first output
  // line. That line must match exactly: the loopback address, a port, and a 64-character lowercase
  // hex token.
  void start(const std::string& binary = TALLOWMERE_BINARY, bool open_browser = false) {
    std::vector<std::string> argv{binary, "serve", "--port", "0"};
    if (!open_browser) argv.push_back("--no-open");
    child = std::make_unique<test::ChildProcess>(argv);
    auto line = child->read_line();
    ASSERT_TRUE(line) << "no URL line";
    std::smatch match;
    ASSERT_TRUE(std::regex_match(*line, match, std::regex(R"(Tallowmere UI: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))")))
        << *line;
    // For a line ending ":43121/?token=<64 hex>", match[1] is "43121" and becomes port 43121;
    // match[2] is the token every later call sends.
    port = static_cast<std::uint16_t>(std::stoi(match[1]));
    token = match[2];
  }

  // emplace leaves a token header the caller already gave untouched, which is how a test sends
  // another value in its place.
  test::HttpResponse invoke(const std::string& name, const std::string& body = "",
                            std::map<std::string, std::string> headers = {}) {
    headers.emplace("X-Tallowmere-Token", token);
    return test::http_request(port, "POST", "/ipc/invoke/" + name, headers, body);
  }

  // An empty result from wait, meaning no exit within five seconds, becomes 999, a code that
  // EXPECT_EQ(stop(), 0) rejects.
  int stop() {
    child->send_signal(SIGTERM);
    auto code = child->wait(std::chrono::seconds(5));
    return code.value_or(999);
  }

  test::ScratchEnv env;
  std::unique_ptr<test::ChildProcess> child;
  std::uint16_t port = 0;
  std::string token;
};

TEST_F(ServeProcess, AnswersTheTokenHolderOnly) {
  start();
  auto config = invoke("get_config");
  EXPECT_EQ(config.status, 200);
  EXPECT_EQ(config.body,
            R"({"general":{"theme":"dark","locale":null,"autoStart":false},"scan":{"skipNetworkDrives":true,)"
            R"("fileSizeThresholdMb":10},"alert":{"intervalMinutes":10,"desktopNotifications":true},)"
            R"("enterprise":{"reportWebhookUrl":""},"alertRules":[],"cleanRules":[],"platform":"linux"})");

  // Each refusal differs from the accepted call in one way: no token header, a wrong token of the
  // right length, a foreign Host name on the right port, or a foreign Origin. The program's own
  // Origin still passes, and an unknown command gives 404.
  EXPECT_EQ(test::http_request(port, "POST", "/ipc/invoke/get_config").status, 403);
  EXPECT_EQ(invoke("get_config", "", {{"X-Tallowmere-Token", std::string(64, '0')}}).status, 403);
  EXPECT_EQ(invoke("get_config", "", {{"Host", "evil.test:" + std::to_string(port)}}).status, 403);
  EXPECT_EQ(invoke("get_config", "", {{"Origin", "http://evil.test"}}).status, 403);
  EXPECT_EQ(invoke("get_config", "", {{"Origin", "http://127.0.0.1:" + std::to_string(port)}}).status, 200);
  EXPECT_EQ(invoke("no_such_command").status, 404);

  auto locale = invoke("save_locale");
  EXPECT_EQ(locale.status, 200);
  EXPECT_EQ(locale.body, "null");

  // apply_app_theme refuses four bodies with 400: empty, a preference it does not accept, an array
  // instead of an object, and a string holding byte 0xFF, which is not valid UTF-8. Each error
  // body is a JSON string, so it starts with a quote.
  for (const char* body : {"", R"({"preference":"blue"})", "[]", "{\"preference\":\"\xff\"}"}) {
    auto theme = invoke("apply_app_theme", body);
    EXPECT_EQ(theme.status, 400) << body;
    EXPECT_TRUE(theme.body.starts_with("\"")) << theme.body;
  }

  // The token in the address sets the cookie the page then uses.
  auto login = test::http_request(port, "GET", "/?token=" + token);
  EXPECT_EQ(login.status, 302);
  const auto cookie = login.headers["set-cookie"];
  EXPECT_NE(cookie.find("tm_token_" + std::to_string(port) + "=" + token), std::string::npos) << cookie;
  // Only the name=value part before the first ';' is sent back, as a browser would, leaving out
  // attributes such as Path.
  auto page = test::http_request(port, "GET", "/", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Tallowmere"), std::string::npos);
  EXPECT_EQ(stop(), 0);
}

// config_to_file_text of an AppConfig with only scan changed gives the exact expected bytes, so
// the saved file must keep every other section at its default and use the program's own
// formatting.
TEST_F(ServeProcess, SavedSettingsAreThePrettyFile) {
  start();
  auto saved = invoke("save_scan_settings", R"({"scan":{"skipNetworkDrives":false,"fileSizeThresholdMb":7}})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  AppConfig expected;
  expected.scan = {false, 7};
  EXPECT_EQ(read_text(env.data_dir() / "config.json"), config_to_file_text(expected));
  EXPECT_EQ(stop(), 0);
}

TEST_F(ServeProcess, DamagedConfigIsPreservedAndLogged) {
  // 256 is one past the 0..255 range named in the log, so the file fails to parse and the served
  // config falls back to empty alertRules.
  test::write_text(env.data_dir() / "config.json", R"({"alertRules":[{"thresholdPercent":256}]})");
  start();
  EXPECT_NE(invoke("get_config").body.find(R"("alertRules":[])"), std::string::npos);
  EXPECT_EQ(stop(), 0);
  auto preserved = test::files_starting_with(env.data_dir(), "corrupt-");
  ASSERT_EQ(preserved.size(), 1u);
  EXPECT_EQ(preserved[0].filename().string().find(':'), std::string::npos);
  const auto logs = all_logs(env.log_dir());
  // Only the text up to "column" is matched, so the column number may be anything.
  EXPECT_NE(logs.find("WARN tallowmere_lib::config: config parse failed (" + (env.data_dir() / "config.json").string() +
                      "): alertRules[0].thresholdPercent: expected an integer in 0..255, found 256 at line 1 column"),
            std::string::npos)
      << logs;
  EXPECT_NE(logs.find("corrupt config preserved as " + preserved[0].string()), std::string::npos) << logs;
}

// Each signal gets its own start in a new ScratchEnv whose log folder is read afterwards, and must
// end with code 0, a startup line, a quit line and no forced exit.
TEST_F(ServeProcess, ConsoleSignalsQuitWithCodeZero) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    test::ScratchEnv fresh;
    start();
    child->send_signal(signal_number);
    EXPECT_EQ(child->wait(std::chrono::seconds(5)), 0) << signal_number;
    const auto logs = all_logs(fresh.log_dir());
    EXPECT_NE(logs.find("INFO tallowmere_lib: Starting Tallowmere\n"), std::string::npos) << logs;
    EXPECT_NE(logs.find(R"(INFO tallowmere_lib::diagnostics: quit requested category="session")"), std::string::npos)
        << logs;
    EXPECT_EQ(logs.find("forcing process exit"), std::string::npos) << logs;
  }
}

TEST_F(ServeProcess, PortableModeKeepsEverythingBesideTheExecutable) {
  // A copy of the binary with an empty tallowmere.portable beside it keeps its settings and logs
  // under the copy's data folder, and the scratch data folder is never created.
  const auto folder = env.root() / "portable";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(TALLOWMERE_BINARY, folder / "tallowmere");
  test::write_text(folder / "tallowmere.portable", "");
  start((folder / "tallowmere").string());
  EXPECT_EQ(invoke("is_portable").body, "true");
  EXPECT_EQ(invoke("supports_autostart").body, "false");
  ASSERT_EQ(invoke("save_scan_settings", R"({"scan":{}})").status, 200);
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "data" / "config.json"));
  EXPECT_NE(all_logs(folder / "data" / "logs").find("Starting Tallowmere (portable mode)"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(env.data_dir()));
}

// Other users can read every process's arguments (/proc/*/cmdline): the
// browser gets a private launcher file instead of the token address.
TEST_F(ServeProcess, OpensThePageWithoutTheTokenOnAnyCommandLine) {
  // XDG_RUNTIME_DIR is set to a private 0700 folder before start, so the child inherits it and
  // puts its launcher there.
  const auto runtime = env.root() / "runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  start(TALLOWMERE_BINARY, true);

  const auto calls = env.wait_for_opener_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].find(token), std::string::npos) << calls[0];
  const std::filesystem::path launcher = calls[0];
  EXPECT_EQ(launcher.parent_path(), runtime / "tallowmere");
  // symlink_status reads the path's own mode rather than a link target's; masking with perms::all
  // drops the type and special bits before comparing with 0600 and 0700.
  const auto mode = [](const std::filesystem::path& p) {
    return std::filesystem::symlink_status(p).permissions() & std::filesystem::perms::all;
  };
  EXPECT_EQ(mode(launcher), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(mode(launcher.parent_path()), std::filesystem::perms::owner_all);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token;
  const auto page = read_text(launcher);
  EXPECT_NE(page.find("location.replace(\"" + url + "\")"), std::string::npos) << page;
  EXPECT_NE(page.find("content=\"0; url=" + url + "\""), std::string::npos) << page;

  // Each numeric name under /proc is a process id; that process's cmdline is searched for the
  // token.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    EXPECT_EQ(read_text(entry.path() / "cmdline").find(token), std::string::npos) << "process " << name;
  }

  // The page still opens with the printed address, and the launcher goes at quit.
  EXPECT_EQ(test::http_request(port, "GET", "/?token=" + token).status, 302);
  EXPECT_EQ(stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(launcher));
}

// True when no folder from the root down to `folder` may be changed by anyone but root and us.
bool trusted_chain(std::filesystem::path folder) {
  // Walks from the folder up to the root: each level must exist, be owned by root or the effective
  // user, and have no group or other write bit. The root is the one path whose parent_path() is
  // itself. A folder under a world-writable /tmp fails at /tmp.
  for (;; folder = folder.parent_path()) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return false;
    if ((status.st_uid != 0 && status.st_uid != ::geteuid()) || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    if (folder == folder.parent_path()) return true;
  }
}

// The window lives in a module beside the program; a copy without it, with one
// that does not load, or with one that someone else could have put there or
// changed, still starts and serves its page (the browser is the scratch
// environment's recording opener), and says why there is no window.
TEST_F(ServeProcess, PlainStartServesThePageWhenTheWindowModuleIsMissingBrokenOrUntrusted) {
  namespace fs = std::filesystem;
  // A folder only root writes to, as an installed program's; the scratch root lies in /tmp, which anyone writes to.
  const fs::path trusted_root = fs::path(TALLOWMERE_BINARY).parent_path() / ("module-test-" + platform::random_hex(4));
  fs::create_directory(trusted_root);
  // Its destructor removes the folder even when an ASSERT leaves the test early.
  struct RemoveAtEnd {
    fs::path path;
    ~RemoveAtEnd() { fs::remove_all(path); }
  } remove_at_end{trusted_root};
  const bool trusted = trusted_chain(trusted_root);
  const std::string real_module = (fs::path(TALLOWMERE_BINARY).parent_path() / "tallowmere-window.so").string();

  // module_bytes replaces the module's contents when set, present false leaves the module out,
  // mode and owner go through chmod and chown, and said is text that must appear before the URL
  // line.
  struct Case {
    const char* name;
    fs::path folder;
    std::optional<std::string> module_bytes;  // else a copy of the real module
    bool present = true;
    mode_t module_mode = 0644;
    uid_t module_owner = 0;
    const char* said;  // what the start says of the window
  };
  const Case cases[] = {
      {"missing", env.root() / "missing", std::nullopt, false, 0644, 0, "is not installed"},
      {"broken", trusted_root / "broken", "not a shared object", true, 0644, 0, "no window ("},
      {"mode 0666", trusted_root / "writable", std::nullopt, true, 0666, 0, "may be changed by other users (mode 0666)"},
      {"planted in a world-writable folder by another user", env.root() / "planted", std::nullopt, true, 0644, 65534,
       "refused to load"},
  };
  setenv("DISPLAY", ":99", 1);
  unsetenv("WAYLAND_DISPLAY");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folder.string().starts_with(trusted_root.string()) && !trusted) {
      ADD_FAILURE() << "the build folder " << trusted_root.parent_path() << " may be changed by other users; build elsewhere";
      continue;
    }
    fs::create_directories(c.folder);
    // Folders in the scratch root get mode 1777, world-writable with the sticky bit, as /tmp is.
    if (c.folder.string().starts_with(env.root().string())) fs::permissions(c.folder, fs::perms::all | fs::perms::sticky_bit);
    fs::copy_file(TALLOWMERE_BINARY, c.folder / "tallowmere");
    const auto module = c.folder / "tallowmere-window.so";
    if (c.present) {
      if (c.module_bytes) test::write_text(module, *c.module_bytes);
      else fs::copy_file(real_module, module);
      // chown to uid 0 or 65534 needs the privilege to give files to another user; each step is
      // asserted so no case runs with the wrong owner.
      ASSERT_EQ(::chmod(module.c_str(), c.module_mode), 0);
      ASSERT_EQ(::chown(module.c_str(), c.module_owner, c.module_owner), 0);
    }
    // What the start says on standard error comes before its URL line.
    child = std::make_unique<test::ChildProcess>(std::vector<std::string>{
        "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", (c.folder / "tallowmere").string(), "--drive", c.folder.string()});
    // The copied binary runs through /bin/sh with exec and 2>&1, so standard error shares the pipe
    // read here; it gets --drive and the folder but no serve command. Lines before the URL line
    // are gathered into said.
    std::string said;
    std::optional<std::string> line;
    while ((line = child->read_line()) && !line->starts_with("Tallowmere UI: ")) said += *line + "\n";
    ASSERT_TRUE(line) << "no URL line; said: " << said;
    EXPECT_TRUE(line->starts_with("Tallowmere UI: http://127.0.0.1:")) << *line;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("serving the page to the browser instead"), std::string::npos) << said;
    EXPECT_EQ(stop(), 0);
  }
}

TEST(CommandLine, UsageErrorsExitWithTwo) {
  // --version and --help exit 0; an unknown command, a missing port value, a port above 65535, a
  // port with trailing letters and an unknown option each exit 2.
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"--version"}, 0},
      {{"--help"}, 0},
      {{"frobnicate"}, 2},
      {{"serve", "--port"}, 2},
      {{"serve", "--port", "70000"}, 2},
      {{"serve", "--port", "12x"}, 2},
      {{"serve", "--bogus"}, 2},
  };
  for (const auto& [args, code] : cases) {
    std::vector<std::string> argv{TALLOWMERE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ChildProcess child(argv);
    EXPECT_EQ(child.wait(), code) << args[0];
  }
}

}  // namespace
}  // namespace tallowmere
