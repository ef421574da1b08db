#pragma once
// The brand icon as Windows shows it: an HICON of the size asked for.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>

#include "platform/png.h"

namespace tallowmere::desktop {

// `image` scaled to `side` × `side` by averaging each target pixel's source
// area, colours weighted by their alpha (so transparent pixels lend no colour
// to the edge). A square `image` no smaller than `side` is assumed.
platform::RgbaImage scale_icon(const platform::RgbaImage& image, std::uint32_t side);

// A 32-bit icon with alpha; the caller destroys it (DestroyIcon).
std::expected<HICON, std::string> make_icon(const platform::RgbaImage& image, std::uint32_t side);

}  // namespace tallowmere::desktop
