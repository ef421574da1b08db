// The alert engine inside the running program, ended by SIGTERM.
#include <gtest/gtest.h>

#include <csignal>

#include "test_support.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

TEST(AlertEngineProcess, QuitEndsTheStartUpDelay) {
  test::ScratchEnv env;
  test::ChildProcess child({TALLOWMERE_BINARY, "serve", "--port", "0", "--no-open"});
  const auto line = child.read_line();
  ASSERT_TRUE(line && line->starts_with("Tallowmere UI: ")) << line.value_or("no URL line");
  child.send_signal(SIGTERM);
  EXPECT_EQ(child.wait(5s), 0);
  std::string logs;
  for (const auto& file : test::files_starting_with(env.log_dir(), "tallowmere.log.")) logs += test::read_text(file);
  EXPECT_NE(logs.find("INFO tallowmere_lib::alert: 告警引擎退出\n"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("forcing process exit"), std::string::npos) << logs;
}

}  // namespace
}  // namespace tallowmere
