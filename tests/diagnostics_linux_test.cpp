// Diagnostics exports refused where the folder is not the user's own on Linux:
// a file, a link, a folder given to another user (needs root).
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "diagnostics/diagnostics.h"
#include "test_support.h"

namespace tallowmere {
namespace {

// Another user who makes the folder first must neither read nor delete the exports.
TEST(Diagnostics, ExportRefusesAFolderThatIsNotTheUsersOwn) {
  namespace fs = std::filesystem;
  struct Case {
    const char* label;
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> setup;
    std::string error;  // the whole text, or its end after the folder's path
  };
  const Case cases[] = {
      {"a file", [](const fs::path& folder, const fs::path&) { test::write_text(folder, "not a folder"); },
       "Not a directory"},
      {"a link to a folder of ours",
       [](const fs::path& folder, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, folder); },
       " is a link; files are only written to a folder of the user's own"},
      {"another user's folder",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::all);
         ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0) << "giving the folder away needs root";
       },
       " belongs to another user; files are only written to a folder of the user's own"},
  };
  for (const auto& c : cases) {
    test::ScratchEnv env;
    const auto folder = env.temp_dir() / "Tallowmere";
    const auto elsewhere = env.root() / "elsewhere";
    fs::create_directory(elsewhere);
    c.setup(folder, elsewhere);
    const auto before = fs::symlink_status(folder).permissions();

    auto result = export_diagnostics(DiagnosticsBuffer{}, env.temp_dir(), std::chrono::system_clock::now());
    ASSERT_FALSE(result) << c.label;
    const std::string expected = c.error.starts_with(" ") ? folder.string() + c.error : c.error;
    EXPECT_EQ(result.error(), expected) << c.label;
    EXPECT_EQ(fs::symlink_status(folder).permissions(), before) << c.label;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.label;
    if (fs::is_directory(fs::symlink_status(folder))) {
      EXPECT_TRUE(fs::is_empty(folder)) << c.label;
    }
  }
}

}  // namespace
}  // namespace tallowmere
