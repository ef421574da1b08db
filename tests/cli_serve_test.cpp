// The command line of `serve` for monitored machines.
#include <gtest/gtest.h>

#include "cli/cli.h"

namespace tallowmere {
namespace {

// A full serve line parses into ServeOptions: the metrics address and token file pass through
// unchanged, "6h" becomes six hours, "/srv/" loses its trailing slash, and --no-open clears
// open_browser.
TEST(ServeCommandLine, MetricsAndScheduledScans) {
  const auto command = parse_command_line({"serve", "--no-open", "--metrics", "0.0.0.0:9184", "--metrics-token-file",
                                           "/etc/t", "--scan-every", "6h", "--drive", "/srv/"});
  const auto* serve = std::get_if<ServeOptions>(&command);
  ASSERT_NE(serve, nullptr);
  EXPECT_EQ(serve->metrics_listen, "0.0.0.0:9184");
  EXPECT_EQ(serve->metrics_token_file, "/etc/t");
  EXPECT_EQ(serve->scan_every, std::chrono::hours(6));
  EXPECT_EQ(serve->drives, std::vector<std::string>{"/srv"});
  EXPECT_FALSE(serve->open_browser);
}

// Each case must parse to UsageError: a flag without its value, an empty metrics address, a
// duration with no unit or equal to zero, and metrics or scan flags given without serve.
TEST(ServeCommandLine, RefusesWhatCannotBeUsed) {
  const std::vector<std::vector<std::string>> cases{
      {"serve", "--metrics"},
      {"serve", "--metrics", ""},
      {"serve", "--metrics-token-file"},
      {"serve", "--scan-every"},
      {"serve", "--scan-every", "6"},
      {"serve", "--scan-every", "0h"},
      {"--drive", "/srv", "--metrics", "127.0.0.1:9184"},  // the desktop program has no metrics listener
      {"--drive", "/srv", "--scan-every", "1h"},
  };
  // The printed argument list shows which case failed.
  for (const auto& args : cases)
    EXPECT_TRUE(std::holds_alternative<UsageError>(parse_command_line(args))) << ::testing::PrintToString(args);
}

}  // namespace
}  // namespace tallowmere
