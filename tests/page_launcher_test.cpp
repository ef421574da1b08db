// The page is opened through a private file, so its token is never on a command line.
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/page_launcher.h"
#include "test_support.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;

fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; }

fs::path private_folder(const fs::path& path) {
  fs::create_directories(path);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(PageLauncher, PageGoesOnToTheAddress) {
  const std::string url = "http://127.0.0.1:8080/?token=0f9a";
  const auto page = launcher_page(url);
  ASSERT_TRUE(page) << page.error();
  EXPECT_NE(page->find(R"(<meta http-equiv="refresh" content="0; url=)" + url + "\">"), std::string::npos) << *page;
  EXPECT_NE(page->find("<script>location.replace(\"" + url + "\")</script>"), std::string::npos) << *page;
  EXPECT_NE(page->find(R"(<meta name="referrer" content="no-referrer">)"), std::string::npos) << *page;

  for (const char* hostile : {"", "http://x/\"><script>alert(1)</script>", "http://x/'", "http://x/<b>", "http://x/\\",
                              "http://x/ a", "http://x/\n"})
    EXPECT_FALSE(launcher_page(hostile)) << hostile;
}

TEST(PageLauncher, FolderIsTheUsersOwnAndNeverALink) {
  test::ScratchEnv env;
  const auto fallback = env.data_dir() / "run";
  // No runtime folder: one of our own in the data folder.
  auto folder = launcher_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, fallback);
  EXPECT_EQ(mode_of(*folder), fs::perms::owner_all);

  // The runtime folder when it is the user's own.
  const auto runtime = private_folder(env.root() / "runtime");
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  folder = launcher_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, runtime / "tallowmere");
  EXPECT_EQ(mode_of(*folder), fs::perms::owner_all);

  // A runtime folder that is a link, relative, or another user's is passed over.
  fs::create_directory_symlink(runtime, env.root() / "runtime-link");
  const auto foreign = private_folder(env.root() / "foreign");
  const bool can_give_away = ::chown(foreign.c_str(), 65534, 65534) == 0;
  for (const auto& unusable : {env.root() / "runtime-link", fs::path("runtime"), foreign}) {
    if (unusable == foreign && !can_give_away) continue;
    SCOPED_TRACE(unusable.string());
    setenv("XDG_RUNTIME_DIR", unusable.c_str(), 1);
    folder = launcher_folder();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, fallback);
  }

  // A folder shared with others (sticky and open to all, as /tmp; a group's setgid
  // folder) is passed over and keeps its mode: it is not ours to close.
  for (const mode_t shared : {01777, 02775}) {
    const auto folder_path = env.root() / fmt::format("shared-{:o}", shared);
    fs::create_directory(folder_path);
    ASSERT_EQ(::chmod(folder_path.c_str(), shared), 0);
    SCOPED_TRACE(folder_path.string());
    setenv("XDG_RUNTIME_DIR", folder_path.c_str(), 1);
    folder = launcher_folder();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, fallback);
    struct stat status {};
    ASSERT_EQ(::stat(folder_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, shared);
    EXPECT_FALSE(fs::exists(folder_path / "tallowmere"));
  }

  // Our own folder replaced by a link, or given to someone else: refused.
  unsetenv("XDG_RUNTIME_DIR");
  fs::remove(fallback);
  fs::create_directory_symlink(runtime, fallback);
  folder = launcher_folder();
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("is a link"), std::string::npos) << folder.error();
  fs::remove(fallback);
  private_folder(fallback);
  if (::chown(fallback.c_str(), 65534, 65534) == 0) {
    folder = launcher_folder();
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().find("belongs to another user"), std::string::npos) << folder.error();
  }
}

TEST(PageLauncher, NothingIsLeftWhenNoOpenerStarts) {
  test::ScratchEnv env;
  setenv("PATH", "/nonexistent", 1);
  const auto opened = open_page_in_browser("http://127.0.0.1:1/?token=ab");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "No such file or directory");
  EXPECT_TRUE(fs::is_empty(env.data_dir() / "run"));
  remove_page_launcher(env.data_dir() / "run" / "page-missing.html");  // a missing one is fine
}

}  // namespace
}  // namespace tallowmere
