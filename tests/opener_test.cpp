// The openers hand the desktop only absolute paths and addresses with a
// scheme, so nothing from outside reaches xdg-open as an option.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <functional>

#include "platform/platform.h"
#include "test_support.h"

namespace tallowmere {
namespace {

using Opened = std::expected<void, std::string>;

TEST(Opener, RefusesWhatCouldReadAsAnOption) {
  test::ScratchEnv env;
  const std::string with_nul("/srv/a\0/etc", 11);
  const std::pair<const char*, std::function<Opened()>> refused[] = {
      {"address without a scheme", [] { return platform::open_url("--version"); }},
      {"address beginning with a dash", [] { return platform::open_url("-x:y"); }},
      {"address holding U+0000", [&] { return platform::open_url("https://a.example/" + with_nul); }},
      {"item in an option-like folder", [] { return platform::show_item("--version/x"); }},
      {"relative item", [] { return platform::show_item("docs/x.txt"); }},
      {"option as a folder", [] { return platform::show_folder("--help"); }},
      {"relative file", [] { return platform::open_file("page.html"); }},
      {"path holding U+0000", [&] { return platform::show_item(with_nul); }},
  };
  for (const auto& [label, call] : refused) {
    const auto opened = call();
    ASSERT_FALSE(opened) << label;
    EXPECT_FALSE(opened.error().empty()) << label;
  }

  ASSERT_TRUE(platform::open_url("https://tallowmere.app/help"));
  ASSERT_TRUE(platform::show_item("/srv/data/-x"));
  ASSERT_TRUE(platform::show_folder("/srv/--help"));
  ASSERT_TRUE(platform::open_file("/run/page.html"));
  auto calls = env.wait_for_opener_calls(4);
  std::ranges::sort(calls);
  EXPECT_EQ(calls, (std::vector<std::string>{"/run/page.html", "/srv/--help", "/srv/data", "https://tallowmere.app/help"}));
}

// A browser started through the opener outlives us; it must not keep our
// sockets (and so the port) open.
TEST(Opener, StartedProgramInheritsNoSocket) {
  test::ScratchEnv env;
  const auto log = env.root() / "sockets.log";
  test::write_text(env.root() / "bin" / "xdg-open",
                   "#!/bin/sh\nn=0\nfor f in /proc/$$/fd/*; do\n  [ \"${f##*/}\" -ge 3 ] || continue\n"
                   "  case \"$(readlink \"$f\")\" in socket:*) n=$((n+1));; esac\ndone\necho $n >> \"" +
                       log.string() + "\"\n");
  // Opened the way Asio opens its listener: without close-on-exec.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  ASSERT_TRUE(platform::open_url("https://tallowmere.app/"));
  for (int i = 0; i < 500 && test::read_text(log).empty(); ++i) usleep(10'000);
  ::close(listener);
  EXPECT_EQ(test::read_text(log), "0\n");
}

}  // namespace
}  // namespace tallowmere
