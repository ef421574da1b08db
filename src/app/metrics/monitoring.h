#pragma once
// What `serve` runs for an administrator's monitoring: the figures taken from
// the program's events, the metrics listener and scheduled scans, each as the
// command line or else the settings ask.

#include <expected>
#include <string>
#include <vector>

#include "app/startup.h"

namespace tallowmere {

// The lines to print on standard output: the metrics address, and a newly
// made token file's path (once, when it is made). The error is why the program must not run as asked: a
// listener that cannot start, a missing token for a listener beyond this
// machine, scheduled scans without roots.
std::expected<std::vector<std::string>, std::string> start_monitoring(StartedProgram& program,
                                                                      const ServeOptions& options);

}  // namespace tallowmere
