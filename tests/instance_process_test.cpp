// One running copy per user and data folder, between real processes of the
// built program: later starts hand over and end, a stopped first copy is
// replaced, and what is not ours is never signalled.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "app/instance/guard.h"
#include "config/paths.h"
#include "http_receiver.h"
#include "platform/instance.h"
#include "test_support.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

std::string all_logs(const std::filesystem::path& folder) {
  std::string text;
  for (const auto& file : test::files_starting_with(folder, "tallowmere.log.")) text += test::read_text(file);
  return text;
}

// The state letter of /proc/PID/stat ('S' sleeping, 'T' stopped, 'Z' ended); 0 when gone.
char process_state(pid_t pid) {
  const std::string stat = test::read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto end = stat.rfind(") ");
  return end == std::string::npos ? '\0' : stat[end + 2];
}

// A copy of sleep named `name` in `folder`, which every user may run.
std::filesystem::path sleep_named(const test::ScratchDir& folder, const std::string& name) {
  using std::filesystem::perms;
  std::filesystem::permissions(folder.path(), perms::owner_all | perms::group_exec | perms::others_exec);
  const auto program = folder.path() / name;
  std::filesystem::copy_file("/usr/bin/sleep", program);
  std::filesystem::permissions(program, perms::owner_all | perms::group_exec | perms::others_exec);
  return program;
}

// The id of a process that runs `program` (and whose status holds `status_text`), waited for a while; 0 when none.
pid_t wait_for_process_running(const std::filesystem::path& program, const std::string& status_text = "") {
  for (int i = 0; i < 500; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(entry.path() / "exe", ec) != program) continue;
      if (test::read_text(entry.path() / "status").find(status_text) == std::string::npos) continue;
      return std::stoi(entry.path().filename().string());
    }
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

// Where the guard of this test's data folder keeps its instance lock, its gate and its endpoint.
struct GuardPaths {
  std::filesystem::path lock, gate, endpoint;
};

GuardPaths guard_paths() {
  auto data = data_dir();
  auto folder = instance::guard_folder();
  auto locks = data ? instance::lock_folder(*data) : std::unexpected(data.error());
  if (!folder || !locks) throw std::runtime_error("no guard folder");
  const std::string prefix = instance::prefix_for_data_folder(*data);
  return {*locks / (prefix + "-sim"), *locks / (prefix + "-sin"), *folder / (prefix + "-siw")};
}

// Waits until the logs in `folder` hold `text`.
bool wait_for_log(const std::filesystem::path& folder, const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (all_logs(folder).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A process that holds the guard's instance lock and listens on its endpoint
// but never answers: `program` run with "infinity", as `uid` when given.
class SilentHolder {
 public:
  SilentHolder(const std::filesystem::path& program, std::optional<uid_t> uid) {
    const GuardPaths paths = guard_paths();
    const int dir = open(paths.endpoint.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    const int lock = open(paths.lock.c_str(), O_RDWR | O_CREAT, 0600);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot take the lock");
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    const std::string name = paths.endpoint.filename().string();
    unlinkat(dir, name.c_str(), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "/proc/self/fd/%d/%s", dir, name.c_str());
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
      throw std::runtime_error("cannot bind");

    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("infinity"), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      // The listener's user is the one a connecting copy sees.
      if (uid && (setgroups(0, nullptr) != 0 || setresgid(*uid, *uid, *uid) != 0 || setresuid(*uid, *uid, *uid) != 0))
        _exit(126);
      if (listen(listening, 8) != 0) _exit(125);
      execv(argv[0], argv);
      _exit(127);
    }
    close(listening);
    close(lock);
    close(dir);
    // Listening once it runs the program.
    for (int i = 0; i < 500; ++i) {
      std::error_code ec;
      if (std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec) == program) return;
      std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("the holder did not start");
  }
  ~SilentHolder() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class InstanceProcess : public ::testing::Test {
 protected:
  // Starts the first copy and reads its line.
  std::string start_first(std::vector<std::string> args) {
    args.insert(args.begin(), TALLOWMERE_BINARY);
    first = std::make_unique<test::ChildProcess>(args);
    auto line = first->read_line();
    if (!line || !line->starts_with("Tallowmere UI: http://127.0.0.1:")) {
      ADD_FAILURE() << "no server line: " << line.value_or("(none)");
      return {};
    }
    return *line;
  }

  // Runs a later copy to its end: its standard output's first line and its exit code.
  static std::pair<std::optional<std::string>, std::optional<int>> run_later(std::vector<std::string> args,
                                                                             std::chrono::seconds limit = 30s) {
    args.insert(args.begin(), TALLOWMERE_BINARY);
    test::ChildProcess later(args);
    auto line = later.read_line(limit);
    return {line, later.wait(limit)};
  }

  int stop_first() {
    first->send_signal(SIGTERM);
    return first->wait(5s).value_or(999);
  }

  // Made before the scratch environment points TMPDIR into its private folder, so that other users reach it.
  test::ScratchDir programs;
  test::ScratchEnv env;
  std::unique_ptr<test::ChildProcess> first;
};

TEST_F(InstanceProcess, LaterStartHandsOverPrintsTheFirstLineAndTheFirstShowsItself) {
  const auto line = start_first({"serve", "--port", "0"});
  ASSERT_FALSE(line.empty());
  ASSERT_EQ(env.wait_for_opener_calls(1).size(), 1u);

  // A plain start asks the first copy to show itself; the server program does so by opening its page.
  auto [plain_line, plain_code] = run_later({});
  EXPECT_EQ(plain_line, line);
  EXPECT_EQ(plain_code, 0);
  EXPECT_EQ(env.wait_for_opener_calls(2).size(), 2u);

  // `serve --no-open` only wants the address.
  auto [serve_line, serve_code] = run_later({"serve", "--no-open", "--port", "0"});
  EXPECT_EQ(serve_line, line);
  EXPECT_EQ(serve_code, 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(env.opener_calls().size(), 2u);

  const auto logs = all_logs(env.log_dir());
  EXPECT_NE(logs.find("Starting Tallowmere"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("Starting Tallowmere"), logs.rfind("Starting Tallowmere")) << logs;
  EXPECT_EQ(logs.find("single-instance"), std::string::npos) << logs;
  EXPECT_EQ(stop_first(), 0);
}

TEST_F(InstanceProcess, TenStartsAtOnceQueueAndAllHandOver) {
  const auto line = start_first({"serve", "--port", "0", "--no-open"});
  ASSERT_FALSE(line.empty());
  std::vector<std::future<std::pair<std::optional<std::string>, std::optional<int>>>> later;
  for (int i = 0; i < 10; ++i) later.push_back(std::async(std::launch::async, [] { return run_later({"serve"}); }));
  for (auto& one : later) {
    auto [later_line, code] = one.get();
    EXPECT_EQ(later_line, line);
    EXPECT_EQ(code, 0);
  }
  // Each asked for the page: the first copy opened it once for each.
  EXPECT_EQ(env.wait_for_opener_calls(10).size(), 10u);
  EXPECT_EQ(all_logs(env.log_dir()).find("single-instance"), std::string::npos);
  EXPECT_EQ(stop_first(), 0);
}

TEST_F(InstanceProcess, StartWithAnotherRuntimeFolderStillMeetsTheFirstCopy) {
  const auto line = start_first({"serve", "--port", "0", "--no-open"});
  ASSERT_FALSE(line.empty());
  // Its socket lies in another folder, but the lock beside the data folder is the same one.
  const auto runtime = env.root() / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  auto [later_line, code] = run_later({"serve", "--port", "0", "--no-open"});
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(later_line, std::nullopt);
  EXPECT_EQ(code, 0);
  const auto logs = all_logs(env.log_dir());
  EXPECT_NE(logs.find("single-instance: mutex held but SI window missing; attempting takeover"), std::string::npos)
      << logs;
  EXPECT_EQ(logs.find("Starting Tallowmere"), logs.rfind("Starting Tallowmere")) << logs;
  EXPECT_EQ(stop_first(), 0);
}

TEST_F(InstanceProcess, StoppedFirstCopyIsEndedAndReplaced) {
  const auto line = start_first({"serve", "--port", "0", "--no-open"});
  ASSERT_FALSE(line.empty());
  first->send_signal(SIGSTOP);

  test::ChildProcess later({TALLOWMERE_BINARY, "serve", "--port", "0", "--no-open"});
  const auto started = std::chrono::steady_clock::now();
  auto later_line = later.read_line(30s);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(later_line);
  // Its own server: a fresh address, after the five seconds the stopped copy had to receive the message.
  EXPECT_TRUE(later_line->starts_with("Tallowmere UI: http://127.0.0.1:")) << *later_line;
  EXPECT_NE(*later_line, line);
  EXPECT_GE(waited, 5s);
  EXPECT_EQ(first->wait(5s), -SIGKILL);

  const auto logs = all_logs(env.log_dir());
  EXPECT_NE(logs.find("single-instance: primary unresponsive (WndProc and/or main ACK); taking over"),
            std::string::npos)
      << logs;
  EXPECT_NE(logs.find("single-instance: terminating hung/zombie primary pid "), std::string::npos) << logs;

  // The new first copy takes hand-overs in turn.
  auto [next_line, next_code] = run_later({"serve", "--no-open"});
  EXPECT_EQ(next_line, later_line);
  EXPECT_EQ(next_code, 0);
  later.send_signal(SIGTERM);
  EXPECT_EQ(later.wait(5s), 0);
}

// Another start that keeps the gate past the wait for it (12 s against 8 s) is
// no sign of a hung first copy: the later start ends nobody, asks again, and
// hands over once the gate is free.
TEST_F(InstanceProcess, GateHeldByAnotherProcessEndsNobodyAndTheStartHandsOverOnceItIsFree) {
  const auto line = start_first({"serve", "--port", "0", "--no-open"});
  ASSERT_FALSE(line.empty());
  // flock(1) and the command it runs hold the gate until both have ended.
  test::ChildProcess holder(
      {"/usr/bin/flock", "--exclusive", guard_paths().gate.string(), "--command", "echo held; exec sleep 12"});
  ASSERT_EQ(holder.read_line(), "held");

  test::ChildProcess later({TALLOWMERE_BINARY, "serve", "--port", "0", "--no-open"});
  // Past the gate's wait, where a take-over used to begin, the first copy still runs.
  ASSERT_TRUE(wait_for_log(env.log_dir(), "single-instance: notify gate timed out (timed out)", 60s));
  EXPECT_EQ(first->wait(0ms), std::nullopt);

  EXPECT_EQ(later.read_line(60s), line);
  // Only once the holder had let go.
  EXPECT_EQ(holder.wait(0ms), 0);
  EXPECT_EQ(later.wait(10s), 0);

  const auto logs = all_logs(env.log_dir());
  EXPECT_EQ(logs.find("taking over"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("terminating"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("Starting Tallowmere"), logs.rfind("Starting Tallowmere")) << logs;
  EXPECT_EQ(stop_first(), 0);
}

// Connections that stall at the first copy's socket hold up no later start and
// get nobody ended: the first copy serves its connections side by side.
TEST_F(InstanceProcess, StalledConnectionsHoldUpNoStartAndEndNobody) {
  const auto line = start_first({"serve", "--port", "0", "--no-open"});
  ASSERT_FALSE(line.empty());
  const auto endpoint = guard_paths().endpoint;
  // A hand-over's head announcing 100 bytes: tag 1542 and length, little-endian.
  const std::string head = std::string("\x06\x06\0\0\x64\0\0\0", 8);
  struct Case {
    const char* name;
    std::vector<std::string> sent;  // one connection each, with what it sends before it stalls
  };
  const Case cases[] = {
      {"two idle connections", {"", ""}},
      {"two stopped inside a message's head", {head.substr(0, 3), head.substr(0, 7)}},
      {"one stopped inside a message's bytes", {head + "abc"}},
  };
  for (const auto& c : cases) {
    std::vector<test::UnixConnection> stalled;
    for (const auto& bytes : c.sent) {
      stalled.emplace_back(endpoint);
      if (!bytes.empty()) stalled.back().send(bytes);
    }
    auto [later_line, code] = run_later({"serve", "--port", "0", "--no-open"});
    EXPECT_EQ(later_line, line) << c.name;
    EXPECT_EQ(code, 0) << c.name;
    EXPECT_EQ(first->wait(0ms), std::nullopt) << c.name;
  }
  const auto logs = all_logs(env.log_dir());
  EXPECT_EQ(logs.find("single-instance"), std::string::npos) << logs;
  EXPECT_EQ(stop_first(), 0);
}

// A first copy that does not answer and is not ours (another executable file
// name, or our name run by another user): the later copy waits for the lock,
// gives up and ends, and the other process gets no signal at all.
TEST_F(InstanceProcess, WhatIsNotOursIsNeverSignalled) {
  struct Case {
    const char* name;
    std::filesystem::path program;
    std::optional<uid_t> uid;
    std::string refusal;  // after "single-instance: pid N"
  };
  const Case cases[] = {
      {"another executable", "/usr/bin/sleep", std::nullopt, "refusing to terminate pid {} (sleep != tallowmere)"},
      {"another user", sleep_named(programs, "tallowmere"), 65534,
       "pid {} listens as another user; not handing over to it"},
  };
  for (const auto& c : cases) {
    SilentHolder holder(c.program, c.uid);
    auto [line, code] = run_later({"serve", "--port", "0", "--no-open"});
    EXPECT_EQ(line, std::nullopt) << c.name;
    EXPECT_EQ(code, 0) << c.name;
    // Still sleeping: neither ended nor stopped.
    EXPECT_EQ(process_state(holder.pid()), 'S') << c.name;

    const auto logs = all_logs(env.log_dir());
    std::string refusal = c.refusal;
    refusal.replace(refusal.find("{}"), 2, std::to_string(holder.pid()));
    EXPECT_NE(logs.find("single-instance: " + refusal), std::string::npos) << c.name << "\n" << logs;
    EXPECT_NE(logs.find("single-instance: could not acquire mutex after takeover attempt (timed out); exiting"),
              std::string::npos)
        << c.name;
    EXPECT_EQ(logs.find("terminating"), std::string::npos) << c.name;
    EXPECT_EQ(logs.find("Starting Tallowmere"), std::string::npos) << c.name;
  }
}

TEST(OtherProcess, ChecksAndEndsOnlyTheProcessItOpened) {
  test::ScratchDir programs;
  const auto renamed = sleep_named(programs, "tallowmere");
  test::ChildProcess child({renamed.string(), "infinity"});
  const pid_t pid = wait_for_process_running(renamed);
  ASSERT_NE(pid, 0);

  auto process = platform::OtherProcess::open(pid);
  ASSERT_TRUE(process) << process.error();
  // A replaced file (a rebuild) still counts under the name the program was started by.
  std::filesystem::remove(renamed);
  auto image = (*process)->executable();
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(*image, renamed);
  EXPECT_TRUE((*process)->runs_as_this_user());
  EXPECT_FALSE((*process)->wait_for_exit(10ms));
  ASSERT_TRUE((*process)->terminate());
  EXPECT_TRUE((*process)->wait_for_exit(5s));
  EXPECT_EQ(child.wait(5s), -SIGKILL);
  EXPECT_FALSE(platform::OtherProcess::open(0));
}

TEST(OtherProcess, AnotherUsersProcessIsNotThisUsers) {
  test::ScratchDir programs;
  const auto program = sleep_named(programs, "tallowmere");
  test::ChildProcess child(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program.string(), "infinity"});
  const pid_t pid = wait_for_process_running(program, "Uid:\t65534\t");
  ASSERT_NE(pid, 0);
  auto process = platform::OtherProcess::open(pid);
  ASSERT_TRUE(process) << process.error();
  EXPECT_FALSE((*process)->runs_as_this_user());
}

TEST_F(InstanceProcess, OneBackEndPerDataFolderSoOneAlertEnginePosts) {
  test::HttpReceiver receiver;
  test::write_text(env.data_dir() / "config.json",
                   R"({"alertRules":[{"id":"r1","driveLetter":"/","thresholdPercent":1,"webhookUrl":")" +
                       receiver.url() + R"(","enabled":true}]})");
  const auto line = start_first({"serve", "--port", "0", "--no-open"});
  ASSERT_FALSE(line.empty());
  auto [later_line, code] = run_later({"serve", "--port", "0", "--no-open"});
  EXPECT_EQ(later_line, line);
  EXPECT_EQ(code, 0);

  // The engine's first cycle comes half a minute after start-up; a second engine would post as well.
  ASSERT_TRUE(receiver.wait_for(1, 60s));
  std::this_thread::sleep_for(8s);
  EXPECT_EQ(receiver.requests().size(), 1u);
  EXPECT_EQ(stop_first(), 0);
}

}  // namespace
}  // namespace tallowmere
