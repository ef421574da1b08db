// The window obeys only its own page: a foreign page, brought in by script or by
// a drop, is never shown, never finds the bridge, and cannot have anything
// deleted or written; a clicked link to the official site goes to the browser.
#include <mutex>
#include <vector>

#include "app/desktop/gtk/bridge.h"
#include "app/desktop/gtk/page_scheme.h"
#include "platform/platform.h"
#include "util/json.h"
#include "window_fixture.h"
#include "xdnd_source.h"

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

std::string uri_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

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

  bool at_page() { return uri_of(view()) == kPageUrl; }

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
  // WebKit itself keeps a page of our scheme from opening file:// addresses, and its pop-up blocker
  // stops window.open; the guard refuses whatever else leads outside the page (here an address on
  // this machine).
  const std::string file = file_uri(foreign);
  const std::string http = "http://127.0.0.1/page.html";
  const auto link = [](const std::string& url, const char* target) {
    return "const a = document.createElement('a'); a.href = " + js_text(url) + "; a.target = '" + target +
           "'; document.body.append(a); a.click()";
  };
  struct Case {
    const char* what;
    std::string script;
    std::string refused;  // what the guard logs; empty where WebKit refuses before it
  };
  const Case cases[] = {
      {"location", "location.href = " + js_text(file), ""},
      {"link", link(file, "_self"), ""},
      {"link to a new window", link(file, "_blank"), ""},
      {"window.open", "window.open(" + js_text(file) + ")", ""},
      {"location elsewhere", "location.href = " + js_text(http), "navigation refused: " + http},
      {"link elsewhere", link(http, "_self"), "navigation refused: " + http},
      {"link elsewhere to a new window", link(http, "_blank"), "new window refused: " + http},
      {"window.open elsewhere", "window.open(" + js_text(http) + ")", ""},
  };
  for (const auto& c : cases) {
    const auto before = log_count(c.refused);
    ASSERT_TRUE(eval_js(view(), "(() => { " + c.script + "; return true })()")) << c.what;
    if (c.refused.empty())
      pump_for(1s);
    else
      EXPECT_TRUE(pump_until([&] { return log_count(c.refused) > before; }, 10s)) << c.what << "\n" << logs();
    EXPECT_TRUE(pump_until([&] { return at_page(); }, 5s)) << c.what << ": " << uri_of(view());
    EXPECT_EQ(eval_js(view(), "location.href"), js_text(kPageUrl)) << c.what;
  }
  expect_nothing_reached_the_router();

  // The same report_save from the page itself does write: the foreign page's was refused, not wrong.
  parts.bridge->receive(report_message());
  EXPECT_TRUE(pump_until([&] { return fs::exists(report); })) << logs();
}

TEST_F(WindowConfinementTest, AFileDroppedOntoTheViewIsNeverLoaded) {
  const std::string url = file_uri(foreign);
  // A plain view in a window of its own takes the same drag and loads the file: the drag is a real one.
  {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget* plain = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), plain);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(plain), "about:blank");
    gtk_widget_show_all(window);
    ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(plain)); }));
    pump_for(300ms);
    const auto outcome = test::drop_uri_on(plain, url);
    EXPECT_TRUE(outcome.accepted);
    EXPECT_TRUE(pump_until([&] { return uri_of(WEBKIT_WEB_VIEW(plain)) == url; }, 10s))
        << "the plain view never loaded the dropped file";
    gtk_widget_destroy(window);
  }
  // Ours is no drop target at all: GTK refuses the drag and never asks for its data.
  EXPECT_EQ(gtk_drag_dest_get_target_list(GTK_WIDGET(view())), nullptr);
  open_page();
  scan_fixture();
  const auto outcome = test::drop_uri_on(GTK_WIDGET(view()), url);
  EXPECT_TRUE(outcome.answered);
  EXPECT_FALSE(outcome.accepted);
  EXPECT_FALSE(outcome.data_asked);
  pump_for(500ms);
  EXPECT_TRUE(at_page()) << uri_of(view());

  // Had a drop got through, the view would have been asked to load the file: refused as well.
  webkit_web_view_load_uri(view(), url.c_str());
  EXPECT_TRUE(pump_until([&] { return log_count("navigation refused: " + url) == 1; }, 10s)) << logs();
  EXPECT_TRUE(pump_until([&] { return at_page(); }, 5s)) << uri_of(view());
  expect_nothing_reached_the_router();
}

TEST_F(WindowConfinementTest, AForeignPageShownDespiteTheGuardStillFindsNoBridge) {
  open_page();
  scan_fixture();
  // Take the navigation guard away, as a hole in it would (GLib matches by id only together with the
  // handler's data, here none).
  const guint decide = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  const auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
  ASSERT_GT(g_signal_handlers_block_matched(view(), match, decide, 0, nullptr, nullptr, nullptr), 0u);
  webkit_web_view_load_uri(view(), file_uri(foreign).c_str());
  ASSERT_TRUE(pump_until([&] {
    auto title = eval_js(view(), "document.title");
    return title && title->starts_with("\"foreign ");
  })) << logs();
  g_signal_handlers_unblock_matched(view(), match, decide, 0, nullptr, nullptr, nullptr);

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
