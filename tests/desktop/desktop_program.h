#pragma once
// The whole desktop program as a user starts it (`tallowmere`), on the tests' own
// display and bus, and the tests' view of the X display it draws on.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "desktop_session.h"
#include "test_support.h"

namespace tallowmere::test {

template <class Done>
inline bool wait_until(Done done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The test's own view of the X display the program draws on.
class Screen {
 public:
  Screen() : display_(XOpenDisplay(test::DesktopSession::get().display().c_str())) {
    // Windows come and go while the tests look (WebKit's own among them): a question about one that
    // is gone answers "no such window" instead of Xlib's default, which ends this process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Screen() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool open() const { return display_ != nullptr; }

  // A top-level window titled `title` (UTF-8, as GTK sets _NET_WM_NAME), or 0.
  Window find(const std::string& title) {
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return 0;
    const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    for (unsigned i = 0; i < count && found == 0; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* value = nullptr;
      if (XGetWindowProperty(display_, children[i], name, 0, 1024, False, utf8, &type, &format, &items, &after, &value) ==
              Success &&
          value != nullptr) {
        if (title == reinterpret_cast<char*>(value)) found = children[i];
        XFree(value);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  bool viewable(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }

  // What a window manager sends when the user clicks the close button.
  void ask_to_close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  // A click of the first button at (x, y) inside `window`, as the user's hand makes it (XTest).
  void click(Window window, int x, int y) {
    int at_x = 0, at_y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &at_x, &at_y, &child);
    XTestFakeMotionEvent(display_, -1, at_x, at_y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }

  // Ctrl+`letter` typed on the keyboard (XTest) into `window`, which gets the input focus first:
  // with no window manager nothing else gives it.
  void press_ctrl(Window window, KeySym letter) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode key = XKeysymToKeycode(display_, letter);
    XTestFakeKeyEvent(display_, control, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XTestFakeKeyEvent(display_, control, False, CurrentTime);
    XFlush(display_);
  }

  // The whole screen as a PNG file.
  bool save(const std::filesystem::path& file) {
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, root, &attributes);
    XImage* image = XGetImage(display_, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, attributes.width, attributes.height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < attributes.height; ++y)
      for (int x = 0; x < attributes.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        guchar* out = pixels + y * stride + x * 3;
        out[0] = static_cast<guchar>(p >> 16);
        out[1] = static_cast<guchar>(p >> 8);
        out[2] = static_cast<guchar>(p);
      }
    XDestroyImage(image);
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved;
  }

 private:
  Display* display_;
};

class DesktopProcess : public ::testing::Test {
 protected:
  void start(const std::string& locale_json) {
    start_with_config(R"({"general":{"theme":"dark","locale":)" + locale_json + R"(,"autoStart":false}})");
  }

  // `tallowmere --drive <root>/fixture` with `config_json` as its settings.
  void start_with_config(const std::string& config_json) {
    test::DesktopSession::get().enter();
    test::write_text(env.data_dir() / "config.json", config_json);
    std::filesystem::create_directories(fixture());
    child = std::make_unique<test::ChildProcess>(std::vector<std::string>{TALLOWMERE_BINARY, "--drive", fixture().string()});
  }

  std::filesystem::path fixture() const { return env.root() / "fixture"; }

  // Waits until the program's window is shown; 0 when it is not within `timeout`.
  Window shown_window(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    Window window = 0;
    wait_until([&] { return (window = screen.find("塔洛米尔 Tallowmere")) != 0 && screen.viewable(window); }, timeout);
    return window != 0 && screen.viewable(window) ? window : 0;
  }

  std::string logs() {
    std::string text;
    for (const auto& file : test::files_starting_with(env.log_dir(), "tallowmere.log.")) text += test::read_text(file);
    return text;
  }

  test::ScratchEnv env;
  std::unique_ptr<test::ChildProcess> child;
  Screen screen;
};

}  // namespace tallowmere::test
