#include "app/desktop/brand_icon.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace tallowmere::desktop {

std::expected<platform::RgbaImage, std::string> decode_brand_icon() {
  const auto png = brand_icon_png();
  return platform::decode_png_rgba(
      std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
}

platform::RgbaImage scale_icon(const platform::RgbaImage& image, std::uint32_t side) {
  platform::RgbaImage scaled{side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4, 0)};
  for (std::uint32_t y = 0; y < side; ++y) {
    const std::uint32_t top = y * image.height / side;
    const std::uint32_t bottom = std::max(top + 1, (y + 1) * image.height / side);
    for (std::uint32_t x = 0; x < side; ++x) {
      const std::uint32_t left = x * image.width / side;
      const std::uint32_t right = std::max(left + 1, (x + 1) * image.width / side);
      std::uint64_t red = 0, green = 0, blue = 0, alpha = 0;
      for (std::uint32_t sy = top; sy < bottom; ++sy) {
        const std::uint8_t* pixel = &image.pixels[(std::size_t{sy} * image.width + left) * 4];
        for (std::uint32_t sx = left; sx < right; ++sx, pixel += 4) {
          red += std::uint64_t{pixel[0]} * pixel[3];
          green += std::uint64_t{pixel[1]} * pixel[3];
          blue += std::uint64_t{pixel[2]} * pixel[3];
          alpha += pixel[3];
        }
      }
      const std::uint64_t count = std::uint64_t{bottom - top} * (right - left);
      std::uint8_t* out = &scaled.pixels[(std::size_t{y} * side + x) * 4];
      if (alpha > 0) {
        out[0] = static_cast<std::uint8_t>((red + alpha / 2) / alpha);
        out[1] = static_cast<std::uint8_t>((green + alpha / 2) / alpha);
        out[2] = static_cast<std::uint8_t>((blue + alpha / 2) / alpha);
      }
      out[3] = static_cast<std::uint8_t>((alpha + count / 2) / count);
    }
  }
  return scaled;
}

}  // namespace tallowmere::desktop
