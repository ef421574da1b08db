// GLib reads the home and data folders once per process and GIO trashes into
// them from then on. Left alone, every test would be held to the folders of
// whichever test trashed first, gone with that test's scratch folder; so the
// whole run gets one pair that outlasts it, fixed before any test starts.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "test_support.h"

namespace tallowmere {
namespace {

class TrashHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<test::ScratchDir>();
    const std::filesystem::path data = home_->path() / "data";
    std::filesystem::create_directories(data);
    const auto home_before = variable("HOME");
    const auto data_before = variable("XDG_DATA_HOME");
    ::setenv("HOME", home_->path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    g_get_home_dir();
    g_get_user_data_dir();
    restore("HOME", home_before);
    restore("XDG_DATA_HOME", data_before);
  }
  void TearDown() override { home_.reset(); }

 private:
  static std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }

  std::unique_ptr<test::ScratchDir> home_;
};

[[maybe_unused]] ::testing::Environment* const kTrashHome = ::testing::AddGlobalTestEnvironment(new TrashHome);

}  // namespace
}  // namespace tallowmere
