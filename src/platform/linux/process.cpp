#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "platform/platform.h"
#include "util/threads.h"

extern char** environ;

namespace tallowmere::platform {

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(system_error_text(EINVAL));
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The child must not inherit our blocked console signals.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  // Nor our descriptors: a browser started through the opener would keep the
  // listening socket (Asio does not mark it close-on-exec) and the port after we quit.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(system_error_text(rc));

  auto reaper = start_detached_thread(
      "reaper",
      [pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      },
      nullptr);
  // Without a reaper the child stays a zombie until we end; it was started all the same.
  return {};
}

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t filled = 0;
  while (filled < bytes) {
    const ssize_t n = getrandom(raw.data() + filled, bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom: " + system_error_text(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  std::string hex;
  hex.reserve(bytes * 2);
  for (unsigned char c : raw) hex += fmt::format("{:02x}", c);
  return hex;
}

namespace {

sigset_t console_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Console signals become bytes on this pipe, whichever thread the kernel picks:
// some libraries start threads before main (WebKit's JavaScriptCore does), and
// those never block anything, so waiting with sigwait alone would let a signal
// end the process through them.
int wake_pipe[2] = {-1, -1};

void on_console_signal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(wake_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void use_utf8_console_output() {}

void block_console_signals() {
  const sigset_t set = console_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (pipe2(wake_pipe, O_CLOEXEC) == 0) {
    // A full pipe already holds enough wake-ups; the handler must never block.
    fcntl(wake_pipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = &on_console_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  }
  // A page that goes away mid-reply must not kill the process.
  signal(SIGPIPE, SIG_IGN);
}

std::expected<void, std::string> start_console_signal_thread(std::function<void()> on_signal) {
  // A signal thread that fails could hear no more signals, which we block
  // everywhere else: it asks for the quit the next signal would have asked for.
  auto thread = start_detached_thread(
      "console-signals",
      [on_signal] {
      const sigset_t set = console_signals();
      if (wake_pipe[0] < 0) {
        for (;;) {
          int signal_number = 0;
          if (sigwait(&set, &signal_number) == 0) on_signal();
        }
      }
      // This thread takes the signals our other threads block; the handler turns each into a byte.
      pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      for (;;) {
        char byte = 0;
        const ssize_t n = read(wake_pipe[0], &byte, 1);
        if (n == 1) on_signal();
        else if (n < 0 && errno != EINTR) return;
      }
      },
      [on_signal](std::string) { on_signal(); });
  if (!thread) return std::unexpected(thread.error());
  return {};
}

void exit_process(int code) { _exit(code); }

void set_thread_name(const char* name) {
  // The kernel keeps 15 characters.
  char shortened[16] = {};
  for (int i = 0; i < 15 && name[i]; ++i) shortened[i] = name[i];
  pthread_setname_np(pthread_self(), shortened);
}

}  // namespace tallowmere::platform
