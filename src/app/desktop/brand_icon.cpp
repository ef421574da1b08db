#include "app/desktop/brand_icon.h"

#include <cstdint>
#include <span>

namespace tallowmere::desktop {

std::expected<platform::RgbaImage, std::string> decode_brand_icon() {
  const auto png = brand_icon_png();
  return platform::decode_png_rgba(
      std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
}

}  // namespace tallowmere::desktop
