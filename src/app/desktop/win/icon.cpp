#include "app/desktop/win/icon.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace tallowmere::desktop {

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

std::expected<HICON, std::string> make_icon(const platform::RgbaImage& image, std::uint32_t side) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return std::unexpected(std::string("the icon image is empty or cut short"));
  const platform::RgbaImage scaled = scale_icon(image, side);

  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(side);
  header.bV5Height = -static_cast<LONG>(side);  // rows top to bottom, as the image holds them
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HBITMAP colour =
      ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (colour == nullptr) return std::unexpected("CreateDIBSection: " + platform::system_error_text(static_cast<int>(::GetLastError())));
  auto* bgra = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < scaled.pixels.size(); i += 4) {
    bgra[i] = scaled.pixels[i + 2];
    bgra[i + 1] = scaled.pixels[i + 1];
    bgra[i + 2] = scaled.pixels[i];
    bgra[i + 3] = scaled.pixels[i + 3];
  }
  // With an alpha channel the mask is not drawn, but it must exist; all zero leaves the alpha in charge.
  const std::vector<std::uint8_t> mask_bits(((side + 15) / 16) * 2 * std::size_t{side}, 0);
  const HBITMAP mask = ::CreateBitmap(static_cast<int>(side), static_cast<int>(side), 1, 1, mask_bits.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = colour;
  const HICON icon = mask != nullptr ? ::CreateIconIndirect(&info) : nullptr;
  const DWORD error = ::GetLastError();
  ::DeleteObject(colour);
  if (mask != nullptr) ::DeleteObject(mask);
  if (icon == nullptr) return std::unexpected("CreateIconIndirect: " + platform::system_error_text(static_cast<int>(error)));
  return icon;
}

}  // namespace tallowmere::desktop
