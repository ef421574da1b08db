// The window obeys only its own page: a foreign page is never shown, never
// finds the bridge, and cannot have anything deleted or written; nothing can be
// dropped onto the view; a clicked link to the official site goes to the browser.
#include <mutex>
#include <vector>

#include "app/desktop/gtk/bridge.h"
#include "app/desktop/gtk/page_scheme.h"
#include "platform/platform.h"
#include "util/json.h"
#include "window_fixture.h"

namespace tallowmere::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string file_uri(const fs::path& file) {
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  std::string text = uri;
  g_free(uri);
  return text;
}

std::string js_text(const std::string& text) { return dump_compact(Json(text)); }

class WindowConfinementTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    app.events.subscribe([this](std::string_view name, const Json&) {
      std::lock_guard lock(mutex);
      events.emplace_back(name);
    });
    kept_in_trash = *platform::trash_files_dir() / "kept.txt";
    test::write_text(kept_in_trash, "still here");
    test::write_text(kept_in_trash.parent_path().parent_path() / "info" / "kept.txt.trashinfo",
                     "[Trash Info]\nPath=/kept.txt\nDeletionDate=2026-01-01T00:00:00\n");
    report = env.root() / "foreign-report.json";
    // The foreign page tries every way it could know of to reach the bridge.
    test::write_text(foreign, "<!doctype html><meta charset=utf-8><title>foreign</title><script>\n"
                              "const messages = [" + js_text(clean_message) + ", " + js_text(report_message()) + "];\n"
                              "const tried = [];\n"
                              "try { for (const m of messages) window.webkit.messageHandlers.tallowmere.postMessage(m); tried.push('posted') }\n"
                              "catch (e) { tried.push(String(e)) }\n"
                              "addEventListener('message', (e) => { if (e.ports && e.ports.length) { tried.push('channel');\n"
                              "  for (const m of messages) e.ports[0].postMessage(m); document.title = 'foreign ' + tried.join() } });\n"
                              "postMessage('tallowmere:connect', '*');\n"
                              "document.title = 'foreign ' + tried.join();\n"
                              "</script>");
  }

  std::string report_message() const {
    return R"({"id":2,"cmd":"report_save","args":{"path":)" + js_text(report.string()) + "}}";
  }

  // A scan first, so that a report_save that got through would write its file.
  void scan_fixture() {
    parts.bridge->receive(R"({"id":900001,"cmd":"scan_start","args":{"drive":)" + js_text(fixture.string()) +
                          R"(,"useMft":false}})");
    ASSERT_TRUE(pump_until([&] { return saw_event("scan:done"); })) << logs();
  }

  bool saw_event(std::string_view name) {
    std::lock_guard lock(mutex);
    return std::ranges::find(events, name) != events.end();
  }

  std::size_t log_count(const std::string& text) {
    const std::string all = logs();
    std::size_t count = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }

  bool at_page() { return webkit_web_view_get_uri(view()) == std::string(kPageUrl); }

  void expect_nothing_reached_the_router() {
    // Long enough for a command that got through to have run.
    pump_for(500ms);
    EXPECT_FALSE(fs::exists(report)) << "the foreign page's report_save was written";
    EXPECT_EQ(test::read_text(kept_in_trash), "still here") << "the foreign page's clean_execute emptied the trash";
    EXPECT_FALSE(saw_event("clean:done"));
  }

  const std::string clean_message =
      R"({"id":1,"cmd":"clean_execute","args":{"items":[{"ruleId":"recycle-bin","ruleName":"回收站","category":"系统",)"
      R"("path":"所有盘回收站","size":6,"kind":"recycle_bin","recycleBytes":6}]}})";
  fs::path foreign = env.root() / "foreign" / "page.html";
  fs::path report;
  fs::path kept_in_trash;
  std::mutex mutex;
  std::vector<std::string> events;
};

TEST_F(WindowConfinementTest, AForeignPageBroughtInByScriptIsNeverShown) {
  open_page();
  scan_fixture();
  const std::string url = file_uri(foreign);
  struct Case {
    const char* what;
    std::string script;
    const char* logged;
  };
  const Case cases[] = {
      {"location", "location.href = " + js_text(url), "navigation refused: "},
      {"link", "const a = document.createElement('a'); a.href = " + js_text(url) + "; document.body.append(a); a.click()",
       "navigation refused: "},
      {"link to a new window",
       "const a = document.createElement('a'); a.href = " + js_text(url) + "; a.target = '_blank'; document.body.append(a); a.click()",
       "new window refused: "},
      {"window.open", "window.open(" + js_text(url) + ")", "new window refused: "},
  };
  for (const auto& c : cases) {
    const std::string logged = c.logged + url;
    const auto before = log_count(logged);
    ASSERT_TRUE(eval_js(view(), "(() => { " + c.script + "; return true })()")) << c.what;
    EXPECT_TRUE(pump_until([&] { return log_count(logged) > before; }, 10s)) << c.what << "\n" << logs();
    EXPECT_TRUE(pump_until([&] { return at_page(); }, 5s)) << c.what << ": " << webkit_web_view_get_uri(view());
    EXPECT_EQ(eval_js(view(), "location.href"), js_text(kPageUrl)) << c.what;
  }
  expect_nothing_reached_the_router();

  // The same report_save from the page itself does write: the foreign page's was refused, not wrong.
  parts.bridge->receive(report_message());
  EXPECT_TRUE(pump_until([&] { return fs::exists(report); })) << logs();
}

TEST_F(WindowConfinementTest, NothingCanBeDroppedOntoTheView) {
  // A plain view takes drops of files, links and text; ours is no drop target at all, so GTK never
  // offers it a drop (a real XDND drag cannot be driven from inside this process's own display connection).
  GtkWidget* plain = webkit_web_view_new();
  g_object_ref_sink(plain);
  EXPECT_NE(gtk_drag_dest_get_target_list(plain), nullptr);
  g_object_unref(plain);
  EXPECT_EQ(gtk_drag_dest_get_target_list(GTK_WIDGET(view())), nullptr);

  // What a dropped file would have made of it: the view asked to load the file. Refused.
  open_page();
  scan_fixture();
  const std::string url = file_uri(foreign);
  webkit_web_view_load_uri(view(), url.c_str());
  EXPECT_TRUE(pump_until([&] { return log_count("navigation refused: " + url) == 1; }, 10s)) << logs();
  EXPECT_TRUE(pump_until([&] { return at_page(); }, 5s)) << webkit_web_view_get_uri(view());
  expect_nothing_reached_the_router();
}

TEST_F(WindowConfinementTest, AForeignPageShownDespiteTheGuardStillFindsNoBridge) {
  open_page();
  scan_fixture();
  // Take the navigation guard away, as a hole in it would.
  const guint decide = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  ASSERT_GT(g_signal_handlers_block_matched(view(), G_SIGNAL_MATCH_ID, decide, 0, nullptr, nullptr, nullptr), 0u);
  webkit_web_view_load_uri(view(), file_uri(foreign).c_str());
  ASSERT_TRUE(pump_until([&] {
    auto title = eval_js(view(), "document.title");
    return title && title->starts_with("\"foreign ");
  })) << logs();
  g_signal_handlers_unblock_matched(view(), G_SIGNAL_MATCH_ID, decide, 0, nullptr, nullptr, nullptr);

  // Its own world has no handler, and nothing answered its call for a channel.
  pump_for(300ms);
  const auto title = eval_js(view(), "document.title");
  ASSERT_TRUE(title);
  EXPECT_NE(title->find("TypeError"), std::string::npos) << *title;
  EXPECT_EQ(title->find("posted"), std::string::npos) << *title;
  EXPECT_EQ(title->find("channel"), std::string::npos) << *title;
  // No relay was put into the bridge's world of this page.
  EXPECT_EQ(eval_js(view(), "typeof window.__tallowmere", kBridgeWorld), R"("undefined")");
  // Even a message that reached the handler from here is dropped: the view is not at the page.
  const auto dropped_before = log_count("window message dropped: the view is not at the page");
  ASSERT_TRUE(eval_js(view(), "window.webkit.messageHandlers.tallowmere.postMessage(" + js_text(clean_message) +
                                  "); window.webkit.messageHandlers.tallowmere.postMessage(" + js_text(report_message()) +
                                  "); true",
                      kBridgeWorld));
  EXPECT_TRUE(pump_until([&] { return log_count("window message dropped: the view is not at the page") == dropped_before + 2; }))
      << logs();
  expect_nothing_reached_the_router();
}

TEST_F(WindowConfinementTest, ClickedLinksToTheOfficialSiteOpenInTheBrowser) {
  open_page();
  struct Case {
    const char* what;
    std::string script;
    const char* url;
    bool opened;
  };
  const auto click = [](const std::string& url, const char* target) {
    return "const a = document.createElement('a'); a.href = " + js_text(url) + "; a.target = '" + target +
           "'; document.body.append(a); a.click()";
  };
  const Case cases[] = {
      {"a link", click("https://tallowmere.app/help", "_self"), "https://tallowmere.app/help", true},
      {"a link to a new window", click("https://www.tallowmere.app/news", "_blank"), "https://www.tallowmere.app/news", true},
      {"a link elsewhere", click("https://elsewhere.example/", "_self"), "https://elsewhere.example/", false},
      {"not a click", "location.href = 'https://tallowmere.app/moved'", "https://tallowmere.app/moved", false},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    const auto before = log_count(std::string("refused: ") + c.url);
    ASSERT_TRUE(eval_js(view(), "(() => { " + c.script + "; return true })()")) << c.what;
    EXPECT_TRUE(pump_until([&] { return log_count(std::string("refused: ") + c.url) > before; }, 10s)) << c.what << "\n" << logs();
    if (c.opened) expected.emplace_back(c.url);
    EXPECT_EQ(env.wait_for_opener_calls(expected.size()), expected) << c.what;
    EXPECT_TRUE(pump_until([&] { return at_page(); }, 5s)) << c.what;
  }
}

}  // namespace
}  // namespace tallowmere::desktop
