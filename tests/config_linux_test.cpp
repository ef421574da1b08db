// Saves of the configuration on Linux: ended by SIGKILL in a forked process, and
// failing with the system's own text.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "config/config_store.h"
#include "test_support.h"

namespace tallowmere {
namespace {

using test::read_text;
using test::write_text;

// A save killed at any moment, in any step, leaves both files whole.
TEST(ConfigStoreOnLinux, SavesKilledAtAnyMomentLeaveConfigAndBackupWhole) {
  test::ScratchEnv env;
  ASSERT_TRUE(save_config(AppConfig{}));
  ASSERT_TRUE(save_config(AppConfig{}));
  for (int kill_number = 0; kill_number < 200; ++kill_number) {
    const pid_t saver = fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
      AppConfig config;
      for (std::uint32_t n = 1;; ++n) {  // files of changing length
        config.scan.fileSizeThresholdMb = n * 977;
        config.alertRules.resize(n % 5);
        (void)save_config(config);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(kill_number * 397 % 4000));
    kill(saver, SIGKILL);
    waitpid(saver, nullptr, 0);
    for (const char* name : {"config.json", "config.json.bak"}) {
      const auto text = read_text(env.data_dir() / name);
      ASSERT_TRUE(config_from_text(text)) << name << " after kill " << kill_number << ": " << text;
    }
  }
}

// Linux names the failure "Not a directory"; Windows says the path is not found.
TEST(ConfigStoreOnLinux, SaveFailureReportsTheSystemText) {
  test::ScratchEnv env;
  // A file where the data folder belongs fails for root too.
  std::filesystem::create_directories(env.data_dir().parent_path());
  write_text(env.data_dir(), "not a folder");
  auto saved = save_config(AppConfig{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Not a directory");
}

}  // namespace
}  // namespace tallowmere
