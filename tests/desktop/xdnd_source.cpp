#include "xdnd_source.h"

#include <chrono>
#include <functional>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "desktop_session.h"

namespace tallowmere::test {
namespace {

using namespace std::chrono_literals;

class DragSource {
 public:
  DragSource() : display_(XOpenDisplay(DesktopSession::get().display().c_str())) {
    if (display_ == nullptr) return;
    source_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, atom("XdndSelection"), source_, CurrentTime);
    XFlush(display_);
  }
  ~DragSource() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, source_);
    XCloseDisplay(display_);
  }
  bool open() const { return display_ != nullptr; }
  bool finished() const { return finished_; }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  void send(Window target, const char* type, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display_;
    event.xclient.window = target;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(source_);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display_, target, False, NoEventMask, &event);
    XFlush(display_);
  }

  // Runs GTK's loop and answers this client's events until `done` holds or the time is up.
  bool serve_until(const std::function<bool()>& done, const std::string& data, DropOutcome& outcome,
                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      bool busy = g_main_context_iteration(nullptr, FALSE);
      while (XPending(display_) > 0) {
        busy = true;
        XEvent event{};
        XNextEvent(display_, &event);
        if (event.type == ClientMessage && event.xclient.message_type == atom("XdndStatus")) {
          outcome.answered = true;
          outcome.accepted = (event.xclient.data.l[1] & 1) != 0;
        } else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndFinished")) {
          finished_ = true;
        } else if (event.type == SelectionRequest) {
          outcome.data_asked = true;
          answer(event.xselectionrequest, data);
        }
      }
      if (!busy) std::this_thread::sleep_for(5ms);
    }
    return true;
  }

 private:
  void answer(const XSelectionRequestEvent& request, const std::string& data) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == atom("text/uri-list")) {
      XChangeProperty(display_, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
      reply.xselection.property = request.property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  Display* display_ = nullptr;
  Window source_ = 0;
  bool finished_ = false;
};

}  // namespace

DropOutcome drop_uri_on(GtkWidget* widget, const std::string& uri) {
  DropOutcome outcome;
  DragSource source;
  if (!source.open()) return outcome;
  GdkWindow* toplevel = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  const Window target = GDK_WINDOW_XID(toplevel);
  int left = 0, top = 0;
  gdk_window_get_origin(toplevel, &left, &top);
  GtkAllocation box{};
  gtk_widget_get_allocation(widget, &box);
  const long x = left + box.x + box.width / 2, y = top + box.y + box.height / 2;
  const std::string data = uri + "\r\n";

  constexpr long kVersion = 5;
  source.send(target, "XdndEnter", kVersion << 24, static_cast<long>(source.atom("text/uri-list")), 0, 0);
  // As a hand moves: a few positions, each answered before the next, the last some time before the drop
  // (WebKit's view answers from what its page said about the previous one).
  for (int step = 0; step < 4; ++step) {
    outcome.answered = false;
    source.send(target, "XdndPosition", 0, ((x + step) << 16) | (y + step), CurrentTime,
                static_cast<long>(source.atom("XdndActionCopy")));
    source.serve_until([&] { return outcome.answered; }, data, outcome, 5s);
    source.serve_until([] { return false; }, data, outcome, 100ms);
  }
  // Whether the window asks for the data to decide, or only once it takes the drop, is its own
  // affair: only what it asked after the drop counts.
  outcome.data_asked = false;
  source.send(target, "XdndDrop", 0, CurrentTime, 0, 0);
  // A window that took the drop asks for the data and says when it is done; one that did not stays silent.
  source.serve_until([&] { return source.finished(); }, data, outcome, outcome.accepted ? 10s : 1s);
  return outcome;
}

}  // namespace tallowmere::test
