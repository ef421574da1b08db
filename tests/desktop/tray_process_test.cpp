// The whole desktop program as a user starts it (`tallowmere`), on the tests'
// own display and bus: its window, the tray menu over D-Bus, closing, quitting.
#include <gtest/gtest.h>

#include <csignal>

#include "desktop_program.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;
using test::DesktopProcess;
using test::wait_until;

// The tray item's menu as a StatusNotifier host reads it: label → item id.
std::map<std::string, std::int32_t> read_menu(const test::FakeTrayWatcher::Item& item, std::string& menu_path) {
  // Reads the menu in two calls. Properties.Get on the item's Menu property gives the dbusmenu
  // object path, which is stored in menu_path for click. GetLayout from the root (id 0, depth -1,
  // no property filter) then gives the tree. A failed call returns the map empty, so the callers'
  // wait_until tries again. A label seen twice keeps the later id.
  std::map<std::string, std::int32_t> items;
  GVariant* reply = test::call_bus(item.bus_name, item.path, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  if (reply == nullptr) return items;
  GVariant* path = nullptr;
  g_variant_get(reply, "(v)", &path);
  menu_path = g_variant_get_string(path, nullptr);
  g_variant_unref(path);
  g_variant_unref(reply);
  // A null-terminated empty list for the ^as argument, so no property names are sent as a filter.
  const char* no_properties[] = {nullptr};
  reply = test::call_bus(item.bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii^as)", 0, -1, no_properties));
  if (reply == nullptr) return items;
  // GetLayout answers (u(ia{sv}av)): child 1 is the root layout, and its child 2 is the array of
  // boxed child entries.
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    std::int32_t id = 0;
    GVariant* properties = nullptr;
    // Passing null for the submenu array skips it; @a{sv} hands back a new reference, which is
    // released below.
    g_variant_get(child, "(i@a{sv}@av)", &id, &properties, nullptr);
    const char* label = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &label)) items[label] = id;
    g_variant_unref(properties);
    g_variant_unref(child);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return items;
}

// Sends an Event named clicked with an int32 0 payload and timestamp 0. The reply is dropped and a
// failure ignored, so the tests judge a click only by its effect on the window or the process.
void click(const test::FakeTrayWatcher::Item& item, const std::string& menu_path, std::int32_t id) {
  GVariant* reply = test::call_bus(item.bus_name, menu_path, "com.canonical.dbusmenu", "Event",
                                   g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (reply != nullptr) g_variant_unref(reply);
}

TEST_F(DesktopProcess, WindowHidesOnCloseAndTheTraysQuitEndsTheProgram) {
  test::FakeTrayWatcher watcher;
  ASSERT_TRUE(screen.open());
  start(R"("en")");

  Window window = 0;
  // The assignment inside the condition keeps the found window for the later checks; the wait
  // needs it both found and viewable.
  ASSERT_TRUE(wait_until([&] { return (window = screen.find("塔洛米尔 Tallowmere")) != 0 && screen.viewable(window); }, 30s))
      << "no window appeared";
  auto item = watcher.wait_for_item(20s);
  ASSERT_TRUE(item) << "no tray item registered";
  std::string menu_path;
  std::map<std::string, std::int32_t> menu;
  // Retried until both labelled entries are there, since a read can fail or come back short while
  // the program is still starting.
  ASSERT_TRUE(wait_until([&] { return (menu = read_menu(*item, menu_path)).size() == 2; }, 10s));
  ASSERT_TRUE(menu.contains("Open Tallowmere") && menu.contains("Quit")) << menu.begin()->first;

  // Give the page time to draw, then keep a picture of the screen.
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(screen.save(test::screenshot_dir() / "desktop-program.png"));

  screen.ask_to_close(window);
  ASSERT_TRUE(wait_until([&] { return !screen.viewable(window); }, 10s)) << "closing did not hide the window";
  // A grace period first. Then wait(0ms) asks without blocking, and an empty result means the
  // process is still running.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(child->wait(0ms)) << "closing the window ended the program";

  // operator[] would add id 0 for a missing label, but the check above already proved both labels
  // are present.
  click(*item, menu_path, menu["Open Tallowmere"]);
  ASSERT_TRUE(wait_until([&] { return screen.viewable(window); }, 10s)) << "open did not show the window again";

  // Timed from the click to the exit, so a slow quit that only a watchdog ended fails the bound
  // below even with code 0.
  const auto clicked = std::chrono::steady_clock::now();
  click(*item, menu_path, menu["Quit"]);
  const auto code = child->wait(5s);
  const auto took = std::chrono::steady_clock::now() - clicked;
  ASSERT_TRUE(code) << "still running after quit";
  EXPECT_EQ(*code, 0);
  EXPECT_LT(took, 1500ms) << "the watchdog had to end it";
  const auto text = logs();
  EXPECT_NE(text.find("quit requested"), std::string::npos) << text;
  EXPECT_EQ(text.find("Quit did not finish"), std::string::npos) << text;
}

TEST_F(DesktopProcess, TrayMenuSpeaksChineseByTheLanguage) {
  test::FakeTrayWatcher watcher;
  // LANG is set only around start, so the started program sees it and later tests in this binary
  // do not.
  setenv("LANG", "zh_CN.UTF-8", 1);
  start("null");
  unsetenv("LANG");
  auto item = watcher.wait_for_item(30s);
  ASSERT_TRUE(item) << "no tray item registered";
  std::string menu_path;
  std::map<std::string, std::int32_t> menu;
  ASSERT_TRUE(wait_until([&] { return (menu = read_menu(*item, menu_path)).size() == 2; }, 10s));
  EXPECT_TRUE(menu.contains("打开塔洛米尔") && menu.contains("退出"));
  click(*item, menu_path, menu["退出"]);
  // An empty optional, meaning a process still running after 5s, compares unequal to 0 and fails.
  EXPECT_EQ(child->wait(5s), 0);
}

// No FakeTrayWatcher here, so the bus has no StatusNotifierWatcher and closing the window must end
// the program.
TEST_F(DesktopProcess, WithoutATrayHostClosingTheWindowQuitsAndTheLogSaysWhy) {
  ASSERT_TRUE(screen.open());
  start(R"("en")");
  Window window = 0;
  ASSERT_TRUE(wait_until([&] { return (window = screen.find("塔洛米尔 Tallowmere")) != 0 && screen.viewable(window); }, 30s));
  screen.ask_to_close(window);
  EXPECT_EQ(child->wait(5s), 0);
  const auto text = logs();
  EXPECT_NE(text.find("no tray host (StatusNotifierWatcher) on the session bus: closing the window quits the program"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("window closed with no tray host to reopen it from"), std::string::npos) << text;
}

TEST_F(DesktopProcess, ConsoleSignalEndsTheWindowProgramWithCodeZero) {
  // WebKit starts a thread before main that blocks no signal: SIGTERM must still take the quit path.
  ASSERT_TRUE(screen.open());
  start(R"("en")");
  Window window = 0;
  ASSERT_TRUE(wait_until([&] { return (window = screen.find("塔洛米尔 Tallowmere")) != 0 && screen.viewable(window); }, 30s));
  // A signal from outside must still end the program with code 0 and log the same quit request as
  // the tray's Quit.
  child->send_signal(SIGTERM);
  EXPECT_EQ(child->wait(5s), 0);
  const auto text = logs();
  EXPECT_NE(text.find("quit requested"), std::string::npos) << text;
}

TEST_F(DesktopProcess, SecondStartShowsTheHiddenWindowAndEnds) {
  test::FakeTrayWatcher watcher;
  ASSERT_TRUE(screen.open());
  start(R"("en")");
  Window window = 0;
  ASSERT_TRUE(wait_until([&] { return (window = screen.find("塔洛米尔 Tallowmere")) != 0 && screen.viewable(window); }, 30s));
  ASSERT_TRUE(watcher.wait_for_item(20s)) << "no tray item registered";
  screen.ask_to_close(window);
  ASSERT_TRUE(wait_until([&] { return !screen.viewable(window); }, 10s)) << "closing did not hide the window";

  // A second launch of the same binary while the first is hidden. It must exit 0 by itself, and
  // the first copy must show its window again.
  test::ChildProcess second({TALLOWMERE_BINARY});
  EXPECT_EQ(second.wait(20s), 0);
  EXPECT_TRUE(wait_until([&] { return screen.viewable(window); }, 10s)) << "the second start did not show the window";
  EXPECT_FALSE(child->wait(0ms)) << "the first copy ended";
  const auto text = logs();
  // find equals rfind only when the text occurs once or not at all, so a second start-up line
  // fails this check.
  EXPECT_EQ(text.find("Starting Tallowmere"), text.rfind("Starting Tallowmere")) << text;
  EXPECT_EQ(text.find("single-instance"), std::string::npos) << text;
  child->send_signal(SIGTERM);
  EXPECT_EQ(child->wait(5s), 0);
}

}  // namespace
}  // namespace tallowmere
