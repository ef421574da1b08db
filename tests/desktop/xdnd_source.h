#pragma once
// A drag from another client of the display, as a file manager makes one: the
// XDND messages to a GTK window of this process and the data when asked.

#include <string>

#include <gtk/gtk.h>

namespace tallowmere::test {

struct DropOutcome {
  bool answered = false;  // the window said whether it takes the drag at that point
  bool accepted = false;  // and it did
  bool data_asked = false;  // after the drop, it asked for the dragged data
};

// Drags `uri` (as text/uri-list) over the middle of `widget` and drops it there, running GTK's
// loop meanwhile.
DropOutcome drop_uri_on(GtkWidget* widget, const std::string& uri);

}  // namespace tallowmere::test
