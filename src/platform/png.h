#pragma once
// Decoding PNG images to plain RGBA pixels (libspng here, WIC on Windows).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tallowmere::platform {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, 4 bytes per pixel, not premultiplied
};

// Any colour type and depth becomes 8-bit RGBA. Images wider or taller than
// `max_side` pixels are refused before anything is allocated for them.
std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t max_side = 4096);

}  // namespace tallowmere::platform
