#pragma once
// The brand icon as Windows shows it: an HICON of the size asked for.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>

#include "app/desktop/brand_icon.h"
#include "platform/png.h"

namespace tallowmere::desktop {

// A 32-bit icon with alpha; the caller destroys it (DestroyIcon).
std::expected<HICON, std::string> make_icon(const platform::RgbaImage& image, std::uint32_t side);

}  // namespace tallowmere::desktop
