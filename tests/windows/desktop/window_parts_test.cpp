// The Windows window host's own parts: the brand icon at tray size and the
// app window's arguments.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/desktop/brand_icon.h"
#include "app/desktop/win/browser_window.h"
#include "app/desktop/win/icon.h"
#include "util/path.h"

namespace tallowmere::desktop {
namespace {

// Builds a square RGBA image with four bytes per pixel in row order, so a side of 2 takes 16 bytes
// and a side of 4 takes 64.
platform::RgbaImage image_of(std::uint32_t side, std::vector<std::uint8_t> pixels) {
  return {side, side, std::move(pixels)};
}

TEST(WindowsTrayIcon, ScalingAveragesAreasAndTransparentPixelsLendNoColour) {
  // 2 × 2 → 1 × 1: one opaque red pixel and three transparent white ones.
  const auto red_corner = image_of(2, {255, 0, 0, 255, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0});
  // The expected alpha is (255 + 0 + 0 + 0) / 4 = 63.75, rounded to 64. The colour stays pure red
  // because the three transparent white pixels add nothing to it.
  EXPECT_EQ(scale_icon(red_corner, 1).pixels, (std::vector<std::uint8_t>{255, 0, 0, 64}));
  // 4 × 4 → 2 × 2 keeps each quarter's own colour.
  std::vector<std::uint8_t> quarters;
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) {
      // Gives the number of the 2 × 2 quarter (0 top left through 3 bottom right) times 60. For
      // example, x = 3 and y = 1 give (0 × 2 + 1) × 60 = 60, and the largest value is 180, which
      // fits a byte.
      const std::uint8_t value = static_cast<std::uint8_t>((y / 2) * 2 + x / 2) * 60;
      quarters.insert(quarters.end(), {value, value, value, 255});
    }
  EXPECT_EQ(scale_icon(image_of(4, quarters), 2).pixels,
            (std::vector<std::uint8_t>{0, 0, 0, 255, 60, 60, 60, 255, 120, 120, 120, 255, 180, 180, 180, 255}));
}

TEST(WindowsTrayIcon, BrandIconBecomesAnIconOfTheAskedSize) {
  const auto brand = decode_brand_icon();
  ASSERT_TRUE(brand) << brand.error();
  for (const std::uint32_t side : {16u, 20u, 32u}) {
    const auto icon = make_icon(*brand, side);
    ASSERT_TRUE(icon) << icon.error();
    ICONINFO info{};
    // GetIconInfo hands back the icon's colour and mask bitmaps for the caller to delete, so both
    // are deleted below along with the icon itself.
    ASSERT_TRUE(::GetIconInfo(*icon, &info));
    BITMAP colour{};
    ::GetObjectW(info.hbmColor, sizeof(colour), &colour);
    EXPECT_EQ(colour.bmWidth, static_cast<LONG>(side));
    EXPECT_EQ(colour.bmHeight, static_cast<LONG>(side));
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(*icon);
  }
  // Both an empty image and an image whose 3 bytes cannot fill 2 × 2 pixels must fail instead of
  // yielding an icon.
  EXPECT_FALSE(make_icon(platform::RgbaImage{}, 16));
  EXPECT_FALSE(make_icon(image_of(2, {1, 2, 3}), 16));
}

TEST(WindowsAppWindow, LauncherAddressAndArguments) {
  const struct {
    const char* path;
    const char* url;
  } cases[] = {
      {"C:\\Users\\me\\AppData\\Local\\run\\page-1.html", "file:///C:/Users/me/AppData/Local/run/page-1.html"},
      {"C:\\Users\\John Doe\\p#1%.html", "file:///C:/Users/John%20Doe/p%231%25.html"},
      {"D:\\用户\\a.html", "file:///D:/%E7%94%A8%E6%88%B7/a.html"},
  };
  // The expected URLs turn backslashes into forward slashes and percent-escape space, '#' and '%'.
  // Non-ASCII names are escaped byte by byte in their UTF-8 form.
  for (const auto& c : cases) EXPECT_EQ(file_url(path_from_utf8(c.path)), c.url) << c.path;

  // The expected arguments give the page as an --app file URL. The profile folder is passed as a
  // plain path that keeps its backslashes and its space, followed by --no-first-run.
  const auto arguments =
      app_window_arguments({path_from_utf8("C:\\d\\run\\page-1.html"), path_from_utf8("C:\\d\\web view")});
  EXPECT_EQ(arguments, (std::vector<std::string>{"--app=file:///C:/d/run/page-1.html",
                                                 "--user-data-dir=C:\\d\\web view", "--no-first-run"}));
}

}  // namespace
}  // namespace tallowmere::desktop
