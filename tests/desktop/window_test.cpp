// The window: the page from the compiled-in files, a scan through the window's
// channel, closing, theme, the channel's checks and the save dialog.
#include <set>

#include "app/desktop/gtk/bridge.h"
#include "app/desktop/window_host.h"
#include "util/json.h"
#include "window_fixture.h"

namespace tallowmere::desktop {
namespace {

using namespace std::chrono_literals;

bool prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

TEST_F(WindowTest, ShowsThePageAndScansThroughItsOwnChannel) {
  GtkWindow* window = parts.window->window();
  EXPECT_STREQ(gtk_window_get_title(window), "塔洛米尔 Tallowmere");
  open_page();
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, 1120);
  EXPECT_EQ(height, 720);
  EXPECT_EQ(eval_js(view(), "document.title"), R"("塔洛米尔 Tallowmere")");
  EXPECT_EQ(eval_js(view(), "document.characterSet"), R"("UTF-8")");
  EXPECT_EQ(eval_js(view(), "location.href"), R"("tallowmere://app/")");

  std::mutex mutex;
  std::vector<std::string> events;
  app.events.subscribe([&](std::string_view name, const Json&) {
    std::lock_guard lock(mutex);
    events.emplace_back(name);
  });
  // As a user would: pick the fixture drive and press the scan button.
  ASSERT_TRUE(eval_js(view(), "(() => { const s = document.querySelector('[data-test=drive-select]'); s.value = " +
                                  dump_compact(Json(fixture.string())) +
                                  "; s.dispatchEvent(new Event('change')); "
                                  "document.querySelector('[data-test=scan-button]').click(); return true })()"));
  // The page shows the summary only after its own listener saw scan:done and it asked for the summary.
  ASSERT_TRUE(pump_until([&] {
    auto text = eval_js(view(), "document.querySelector('[data-test=summary]')?.textContent ?? ''");
    return text && text->find("已用") != std::string::npos;
  })) << "no summary after the scan";
  {
    std::lock_guard lock(mutex);
    EXPECT_NE(std::ranges::find(events, "scan:done"), events.end());
  }

  // Let the map draw, then keep a picture of the window.
  pump_for(1500ms);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(window)), 0, 0, width, height);
  ASSERT_NE(shot, nullptr);
  const auto file = test::screenshot_dir() / "desktop-window.png";
  ASSERT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr));
  // The map's canvas is drawn in many colours: the fixture's folders and files.
  auto rect = eval_js(view(), "(() => { const r = document.querySelector('[data-test=map-canvas]').getBoundingClientRect();"
                              " return [r.left, r.top, r.width, r.height].map(Math.round) })()");
  ASSERT_TRUE(rect);
  const auto box = Json::parse(*rect);
  std::set<std::uint32_t> colours;
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  for (int y = box[1].get<int>() + 2; y < std::min(height, box[1].get<int>() + box[3].get<int>() - 2); y += 3)
    for (int x = box[0].get<int>() + 2; x < std::min(width, box[0].get<int>() + box[2].get<int>() - 2); x += 3) {
      const guchar* p = pixels + y * stride + x * channels;
      colours.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  EXPECT_GT(colours.size(), 8u) << "the map looks empty; see " << file;
  g_object_unref(shot);

  // No smaller than the minimum inner size.
  gtk_window_resize(window, 400, 300);
  pump_for(500ms);
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, 860);
  EXPECT_EQ(height, 560);
}

TEST_F(WindowTest, ClosingHidesTheWindowAndShowingBringsItBack) {
  parts.shell->show_main_window();
  ASSERT_TRUE(pump_until([&] { return visible(); }));
  gtk_window_close(parts.window->window());
  ASSERT_TRUE(pump_until([&] { return !visible(); })) << logs();
  // Nothing quit: no quit recorded, the watchdog never armed.
  pump_for(300ms);
  for (const auto& event : app.diagnostics.snapshot()) EXPECT_NE(event["message"], "quit requested");
  // What a second start asks of the first one's window.
  ASSERT_TRUE(run_on_window_thread([] { show_main_window(); }));
  EXPECT_TRUE(pump_until([&] { return visible(); }));
}

TEST_F(WindowTest, SystemThemeFollowsThePortalLive) {
  test::FakePortal portal(2);  // light
  parts.bridge->receive(R"({"id":1,"cmd":"apply_app_theme","args":{"preference":"system"}})");
  ASSERT_TRUE(pump_until([] { return !prefers_dark(); })) << "system with a light desktop stays dark";
  portal.change(1);  // dark
  ASSERT_TRUE(pump_until([] { return prefers_dark(); })) << "the desktop's change to dark was not followed\n" << logs();
  portal.change(2);
  ASSERT_TRUE(pump_until([] { return !prefers_dark(); }));

  // An explicit choice is no longer moved by the desktop.
  parts.bridge->receive(R"({"id":2,"cmd":"apply_app_theme","args":{"preference":"dark"}})");
  ASSERT_TRUE(pump_until([] { return prefers_dark(); }));
  portal.change(2);
  pump_for(500ms);
  EXPECT_TRUE(prefers_dark());
}

TEST_F(WindowTest, MessagesAreCheckedAndRepliesMatchTheirIds) {
  open_page();
  // Stand in for the relay's receiver, in the bridge's world, to see every reply.
  ASSERT_TRUE(eval_js(view(), "window.__got = []; window.__tallowmere = { reply: (id, ok, v) => window.__got.push([id, ok, v]),"
                              " event: () => {} }; true", kBridgeWorld));
  const char* dropped[] = {
      "not json", "[1,2]", R"({"cmd":"is_admin"})", R"({"id":-1,"cmd":"is_admin"})", R"({"id":1.5,"cmd":"is_admin"})",
      R"({"id":9007199254740992,"cmd":"is_admin"})", R"({"id":3,"cmd":7})", R"({"id":4,"cmd":"is_admin","args":[]})",
      R"({"id":5,"id":6,"cmd":"is_admin"})",
  };
  for (const char* message : dropped) parts.bridge->receive(message);
  // Ids far above the page's own, whose late replies may also arrive here.
  parts.bridge->receive(R"({"id":900008,"cmd":"no_such_command","args":{}})");
  parts.bridge->receive(R"({"id":900007,"cmd":"apply_app_theme","args":{"preference":"blue"}})");
  parts.bridge->receive(R"({"id":900006,"cmd":"is_portable"})");
  const std::string ours = "window.__got.filter(g => g[0] > 900000).sort((a, b) => a[0] - b[0])";
  ASSERT_TRUE(pump_until([&] { return eval_js(view(), ours + ".length", kBridgeWorld) == "3"; }));
  auto got = Json::parse(*eval_js(view(), ours, kBridgeWorld));
  EXPECT_EQ(got[0], Json::parse(R"([900006,true,false])"));
  EXPECT_EQ(got[1][0], 900007);
  EXPECT_EQ(got[1][1], false);
  EXPECT_NE(got[1][2].get<std::string>().find("preference"), std::string::npos) << got[1][2];
  EXPECT_EQ(got[2][0], 900008);
  EXPECT_EQ(got[2][1], false);
  // Not a string at all, straight into the handler.
  EXPECT_TRUE(eval_js(view(), "window.webkit.messageHandlers.tallowmere.postMessage({ id: 900009 }); true", kBridgeWorld));
  pump_for(300ms);
  EXPECT_EQ(eval_js(view(), ours + ".length", kBridgeWorld), "3");
  const auto text = logs();
  std::size_t count = 0;
  for (auto at = text.find("window message dropped"); at != std::string::npos; at = text.find("window message dropped", at + 1))
    ++count;
  EXPECT_EQ(count, std::size(dropped) + 1) << text;
}

GtkFileChooser* open_file_chooser() {
  GtkFileChooser* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr; at = at->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) found = GTK_FILE_CHOOSER(at->data);
  g_list_free(windows);
  return found;
}

TEST_F(WindowTest, SaveDialogAnswersTheChosenPathOrNullWhenCancelled) {
  open_page();
  ASSERT_TRUE(eval_js(view(), "window.__got = []; window.__tallowmere = { reply: (id, ok, v) => window.__got.push([id, ok, v]),"
                              " event: () => {} }; true", kBridgeWorld));
  const std::string ours = "JSON.stringify(window.__got.filter(g => g[0] > 900000))";
  struct Case {
    int id;
    int response;
    const char* name;
    Json reply;
  };
  const Case cases[] = {
      {900001, GTK_RESPONSE_ACCEPT, "mine.json", Json((env.root() / "mine.json").string())},
      {900002, GTK_RESPONSE_CANCEL, nullptr, Json(nullptr)},
  };
  for (const auto& c : cases) {
    parts.bridge->receive(R"({"id":)" + std::to_string(c.id) +
                          R"(,"cmd":"plugin:dialog|save","args":{"options":{"defaultPath":"report.json"}}})");
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(pump_until([&] { return (chooser = open_file_chooser()) != nullptr; })) << "no dialog for " << c.id;
    // The command's suggestion: the home folder (no Downloads here) and the page's name.
    std::string folder;
    pump_until([&] {
      char* current = gtk_file_chooser_get_current_folder(chooser);
      folder = current != nullptr ? current : "";
      g_free(current);
      return !folder.empty();
    }, 5s);
    EXPECT_EQ(folder, env.root().string());
    EXPECT_EQ(std::string(gtk_file_chooser_get_current_name(chooser)), "report.json");
    if (c.name != nullptr) gtk_file_chooser_set_current_name(chooser, c.name);
    // As the user presses the dialog's button.
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), c.response)));
    ASSERT_TRUE(pump_until([&] {
      return eval_js(view(), "window.__got.some(g => g[0] === " + std::to_string(c.id) + ")", kBridgeWorld) == "true";
    }));
  }
  auto got = Json::parse(Json::parse(*eval_js(view(), ours, kBridgeWorld)).get<std::string>());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Json::array({900001, true, cases[0].reply}));
  EXPECT_EQ(got[1], Json::array({900002, true, nullptr}));
}

}  // namespace
}  // namespace tallowmere::desktop
