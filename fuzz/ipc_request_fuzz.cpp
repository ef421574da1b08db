// libFuzzer target: the bytes of one request to the page's transport, read by
// the same Beast parser and body limit as the server host, then through the
// host's own gate, routes and command invocation to the router, in process.
// Inputs carry the token of this harness (header or cookie) to get past the gate.
//
// Only commands that answer from memory or read and write the scratch folders
// below are run; the others are answered as unknown. Left out, because a
// fuzzer would make them act on the machine or pile up without bound: the
// workers (scan_start, dedupe_start, clean_scan_items, clean_execute, whose
// items are fuzzed in clean_items), the opener (open_url, whose guard is fuzzed
// in web_address, open_in_explorer, reveal_diagnostics_file), the network
// (report_send) and writers to paths from the request or to new files
// (report_save, export_diagnostics).
// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/write.hpp>

#include "app/server/gate.h"
#include "app/server/invoke.h"
#include "app/server/routes.h"
#include "commands/app_context.h"
#include "commands/scan_session.h"
#include "history/history.h"

namespace {

using namespace tallowmere;
namespace http = server::http;

// What the seeds carry: "X-Tallowmere-Token: fuzz-token", Host 127.0.0.1:8080.
constexpr std::string_view kToken = "fuzz-token";
constexpr std::uint16_t kPort = 8080;

constexpr std::string_view kDispatched[] = {
    "get_config",
    "save_general",
    "save_scan_settings",
    "save_alert_settings",
    "save_enterprise_settings",
    "save_locale",
    "apply_app_theme",
    "is_portable",
    "supports_autostart",
    "is_admin",
    "scan_cancel",
    "scan_is_running",
    "scan_get_summary",
    "scan_get_tree",
    "scan_get_children",
    "clean_list_rules",
    "report_generate",
    "plugin:dialog|save",
    "history_get",
    "append_diagnostic_event",
    "get_diagnostics_summary",
};

std::filesystem::path scratch;

void remove_scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

// Every per-user folder the program resolves points into a fresh folder of
// memory-backed space (saves are frequent), removed at exit; no cleaning rule's
// variable is left to name a real folder.
void enter_scratch_home() {
  std::string pattern =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm/tallowmere-fuzz-XXXXXX" : "/tmp/tallowmere-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  scratch = pattern;
  std::atexit(remove_scratch);
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},
      {"XDG_CONFIG_HOME", "config"},
      {"XDG_DATA_HOME", "data"},
      {"XDG_CACHE_HOME", "cache"},
      {"XDG_RUNTIME_DIR", "run"},
      {"TMPDIR", "tmp"},
      {"XDG_DOWNLOAD_DIR", "home/Downloads"},
  };
  for (const auto& [variable, folder] : folders) {
    std::filesystem::create_directories(scratch / folder);
    setenv(variable, (scratch / folder).c_str(), 1);
  }
  for (const char* variable :
       {"TEMP", "TMP", "WINDIR", "SYSTEMROOT", "LOCALAPPDATA", "APPDATA", "USERPROFILE", "PROGRAMDATA", "SYSTEMDRIVE"})
    unsetenv(variable);
}

void write_bytes(const std::filesystem::path& file, std::size_t count) {
  std::ofstream(file, std::ios::binary) << std::string(count, 'x');
}

// Texts of exceptions thrown by libraries: a command body let one escape and
// the router passed its text on as the reply.
bool library_exception_text(const Json& value) {
  const auto& text = value.get_ref<const std::string&>();
  for (std::string_view start : {"[json.exception.", "basic_string::", "vector::", "map::at", "std::bad_alloc",
                                 "bad optional access", "stoi", "stol", "stoul", "stod"})
    if (text.starts_with(start)) return true;
  return false;
}

struct Harness {
  AppContext app;
  Router router{app};
  server::Gate gate{std::string(kToken), kPort};
  Dispatcher dispatcher = [this](std::string_view name, std::string_view body) {
    if (std::find(std::begin(kDispatched), std::end(kDispatched), name) == std::end(kDispatched))
      return CommandReply{ReplyStatus::unknown_command, Json("not run by this harness")};
    {
      // Every command starts from the default settings, whatever the one before saved.
      std::lock_guard lock(app.state.config_mutex);
      app.state.config = AppConfig{};
    }
    CommandReply reply = router.dispatch(name, body);
    // Anything but a success carries its own text.
    if (reply.status != ReplyStatus::ok && (!reply.value.is_string() || library_exception_text(reply.value)))
      __builtin_trap();
    return reply;
  };

  Harness() {
    // A small scanned tree, so the scan queries and the report have something to answer from.
    const auto tree = scratch / "tree";
    std::filesystem::create_directories(tree / "a" / "b");
    write_bytes(tree / "a" / "one", 100);
    write_bytes(tree / "a" / "b" / "two", 3000);
    std::atomic<bool> cancel{false};
    auto scanned = run_scan(tree.string(), false, cancel, [](const ScanProgress&) {});
    if (!scanned) std::abort();
    app.scan_result.set(scanned->result);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enter_scratch_home();
  set_usage_recording(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;

  http::request_parser<http::string_body> parser;
  parser.eager(true);
  parser.body_limit(ServerHost::kMaxBodyBytes);
  boost::beast::error_code ec;
  std::size_t used = 0;
  while (!ec && !parser.is_done() && used < size) {
    const std::size_t step = parser.put(boost::asio::buffer(data + used, size - used), ec);
    if (step == 0 && !ec) break;  // wants more than there is
    used += step;
  }
  if (ec || !parser.is_done()) return 0;

  const server::Request& request = parser.get();
  std::optional<server::Response> response = harness.gate.check(request);
  if (!response) {
    switch (server::route_of(request)) {
      case server::Route::command:
        response = server::invoke(harness.dispatcher, server::encoded_command_name(request), request);
        // A 500 means the dispatcher threw past the router.
        if (response->result() == http::status::internal_server_error) __builtin_trap();
        break;
      case server::Route::immediate: response = server::immediate_reply(request, embedded_files()); break;
      case server::Route::event_stream: return 0;  // lives until the page goes; nothing of the request is read
    }
  }
  std::ostringstream sent;
  sent << *response;
  return 0;
}
