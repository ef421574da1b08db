#include "app/desktop/win/icon.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace tallowmere::desktop {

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
