#pragma once
// The real window in this process, on the tests' own display and bus, and the
// means to drive it: pumping GTK's loop and running script in the page.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/desktop/gtk/window_parts.h"
#include "app/quit.h"
#include "commands/app_context.h"
#include "desktop_session.h"

namespace tallowmere::desktop {

// Runs GTK's loop until `done` holds; false when `timeout` passed first.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Runs GTK's loop for `time`.
void pump_for(std::chrono::milliseconds time);

// The script's value as JSON text, run in the page's own world or in the script world
// named; nullopt when it threw or never answered.
std::optional<std::string> eval_js(WebKitWebView* view, const std::string& script, const char* world = nullptr);

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  WebKitWebView* view() const { return parts.window->web_view(); }
  bool visible() const { return gtk_widget_get_visible(GTK_WIDGET(parts.window->window())); }
  // Loads and shows the page; waits until its drive list holds the fixture.
  void open_page();
  // Every line of the logs so far.
  std::string logs();

  test::ScratchEnv env;
  test::FakeTrayWatcher watcher;
  std::filesystem::path fixture;
  AppContext app;
  std::shared_ptr<std::atomic<int>> forced = std::make_shared<std::atomic<int>>(-1);
  QuitController quit{app, [forced = forced](int code) { forced->store(code); }};
  WindowParts parts;
};

}  // namespace tallowmere::desktop
