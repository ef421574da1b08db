#include <cstdio>
#include <string>
#include <vector>

#include "app/desktop/window_program.h"
#include "app/startup.h"
#include "cli/cli.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  tallowmere::platform::use_utf8_console_output();
  std::vector<std::string> args(argv + 1, argv + argc);
  auto command = tallowmere::parse_command_line(args);
  return std::visit(
      [](auto& cmd) -> int {
        using T = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<T, tallowmere::ShowHelp>) {
          std::fputs(cmd.text.empty() ? tallowmere::usage_text() : cmd.text.c_str(), stdout);
          return 0;
        } else if constexpr (std::is_same_v<T, tallowmere::ShowVersion>) {
          std::puts("tallowmere " TALLOWMERE_VERSION);
          return 0;
        } else if constexpr (std::is_same_v<T, tallowmere::UsageError>) {
          std::fprintf(stderr, "tallowmere: %s\n\n%s", cmd.message.c_str(), tallowmere::usage_text());
          return 2;
        } else if constexpr (std::is_same_v<T, tallowmere::ScanOptions>) {
          return tallowmere::run_scan_command(cmd);
        } else if constexpr (std::is_same_v<T, tallowmere::DedupeOptions>) {
          return tallowmere::run_dedupe_command(cmd);
        } else if constexpr (std::is_same_v<T, tallowmere::CleanOptions>) {
          return tallowmere::run_clean_command(cmd);
        } else {
          // Before any thread exists, so console signals reach only the thread that waits for
          // them. The one-shot commands keep the default: Ctrl+C simply ends them.
          tallowmere::platform::block_console_signals();
          if (cmd.desktop) {
            // Without a display the page opens in the browser instead.
            if (auto code = tallowmere::run_window_program(cmd)) return *code;
          }
          return tallowmere::run_server_program(cmd);
        }
      },
      command);
}
