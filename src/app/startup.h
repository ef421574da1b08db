#pragma once
// Start-up of the whole program behind the server host, and its run until quit.

#include "cli/cli.h"

namespace tallowmere {

// Never returns on success: the process ends through the quit path with exit
// code 0. Returns 1 when start-up fails (the message is on standard error).
int run_server_program(const ServeOptions& options);

}  // namespace tallowmere
