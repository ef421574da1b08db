/*
 * Drives the real window from the test thread: pump_until turns the default GLib main context by
 * hand, and eval_js relies on it to wait for WebKit's asynchronous script result. The suite setup
 * creates the shared desktop session before GTK starts. Each test's SetUp then re-enters that
 * session, starts logging, builds a drive tree and finally the window parts.
 */
#include "window_fixture.h"

#include <thread>

#include "app/desktop/gtk/window_state.h"
#include "app/desktop/window_host.h"
#include "log/log.h"
#include "util/json.h"

namespace tallowmere::desktop {

using namespace std::chrono_literals;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // done is checked before the deadline, so it runs at least once even with a zero timeout.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // A non-blocking iteration; when nothing was dispatched, a 5ms sleep keeps the loop from
    // spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
  }
  return true;
}

// done never holds, so this always runs until the deadline passes.
void pump_for(std::chrono::milliseconds time) { pump_until([] { return false; }, time); }

std::optional<std::string> eval_js(WebKitWebView* view, const std::string& script, const char* world) {
  struct Outcome {
    bool done = false;
    std::optional<std::string> json;
  } outcome;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) {
          // Serialised without indent: 1+1 gives 2, and a string gives its quoted text, which is
          // why callers compare with text like "true".
          char* json = jsc_value_to_json(value, 0);
          out->json = json != nullptr ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        }
        g_clear_error(&error);
        out->done = true;
      },
      &outcome);
  // The timeout's result is ignored: a script that never answers leaves json empty.
  pump_until([&] { return outcome.done; }, 10s);
  return outcome.json;
}

void WindowTest::SetUpTestSuite() {
  test::DesktopSession::get();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
}

void WindowTest::SetUp() {
  test::DesktopSession::get().enter();
  ASSERT_TRUE(log::start_logging(env.log_dir(), std::nullopt));
  fixture = env.root() / "fixture";
  test::make_tree(fixture, 6, 4);
  // The fixture tree is offered as a drive, which open_page waits to see listed.
  app.extra_drives = {fixture.string()};
  set_window_loop_running(true);
  parts = build_window_parts(app, quit);
}

void WindowTest::TearDown() {
  if (parts.window != nullptr) parts.window->hide();
  log::stop_logging();
}

void WindowTest::open_page() {
  parts.window->load_page();
  parts.shell->show_main_window();
  const std::string has_fixture = "[...document.querySelectorAll('[data-test=drive-select] option')].some(o => o.value === " +
                                  dump_compact(Json(fixture.string())) + ")";
  ASSERT_TRUE(pump_until([&] { return eval_js(view(), has_fixture) == "true"; })) << "the page never listed the drives";
}

std::string WindowTest::logs() {
  log::flush_log();
  std::string text;
  for (const auto& file : test::files_starting_with(env.log_dir(), "tallowmere.log.")) text += test::read_text(file);
  return text;
}

}  // namespace tallowmere::desktop
