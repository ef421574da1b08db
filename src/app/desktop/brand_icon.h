#pragma once
// The program's own icon (icons/tallowmere.svg rasterised to 512 × 512 RGBA),
// compiled into the binary.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/png.h"

namespace tallowmere {

// The PNG file's bytes; generated at build time.
std::string_view brand_icon_png();

namespace desktop {

// Decoded anew at every call: it is needed only at start-up and when the window is shown.
std::expected<platform::RgbaImage, std::string> decode_brand_icon();

// `image` scaled to `side` × `side` by averaging each target pixel's source
// area, colours weighted by their alpha (so transparent pixels lend no colour
// to the edge). A square `image` no smaller than `side` is assumed.
platform::RgbaImage scale_icon(const platform::RgbaImage& image, std::uint32_t side);

}  // namespace desktop
}  // namespace tallowmere
