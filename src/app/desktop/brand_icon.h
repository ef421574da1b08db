#pragma once
// The program's own icon (icons/tallowmere.svg rasterised to 512 × 512 RGBA),
// compiled into the binary.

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

}  // namespace desktop
}  // namespace tallowmere
