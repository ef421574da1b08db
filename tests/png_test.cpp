// PNG decoding behind platform/png.h: every colour type to RGBA, damage and size refused.
// The images are made here without a compression library, so the suite runs on Windows too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/png.h"

namespace tallowmere::platform {
namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// A zlib stream of stored (uncompressed) deflate blocks: valid input for every decoder.
std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> out{0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t size = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + size == raw.size();
    out.push_back(last ? 1 : 0);
    out.insert(out.end(), {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                           static_cast<std::uint8_t>(~size), static_cast<std::uint8_t>(~size >> 8)});
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  const std::uint32_t adler = (b << 16) | a;
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(adler >> shift));
  return out;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

// A width × height image of one colour type (8 bits), each row `row` (filter byte added).
std::vector<std::uint8_t> make_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                   const std::vector<std::uint8_t>& row, const std::vector<std::uint8_t>& extra_plte = {}) {
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, colour_type, 0, 0, 0});
  chunk(png, "IHDR", header);
  if (!extra_plte.empty()) chunk(png, "PLTE", extra_plte);
  std::vector<std::uint8_t> raw;
  // Each row after its filter byte 0 (resize zero-fills); grown in one step per row, as GCC 12's
  // bounds warning misreads a push_back followed by an insert.
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t at = raw.size();
    raw.resize(at + 1 + row.size());
    std::copy(row.begin(), row.end(), raw.begin() + static_cast<std::ptrdiff_t>(at + 1));
  }
  chunk(png, "IDAT", zlib_stored(raw));
  chunk(png, "IEND", {});
  return png;
}

TEST(Png, EveryColourTypeBecomesRgba) {
  struct Case {
    const char* name;
    std::uint8_t colour_type;
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> rgba;  // of the first pixel
  };
  const Case cases[] = {
      {"rgba", 6, {10, 20, 30, 40, 50, 60, 70, 80}, {}, {10, 20, 30, 40}},
      {"rgb", 2, {10, 20, 30, 1, 2, 3}, {}, {10, 20, 30, 255}},
      {"grey", 0, {77, 78}, {}, {77, 77, 77, 255}},
      {"grey with alpha", 4, {77, 9, 1, 2}, {}, {77, 77, 77, 9}},
      {"palette", 3, {1, 0}, {0, 0, 0, 200, 100, 50}, {200, 100, 50, 255}},
  };
  for (const auto& c : cases) {
    auto image = decode_png_rgba(make_png(2, 3, c.colour_type, c.row, c.palette));
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(image->width, 2u) << c.name;
    EXPECT_EQ(image->height, 3u) << c.name;
    ASSERT_EQ(image->pixels.size(), 2u * 3u * 4u) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(image->pixels.begin(), image->pixels.begin() + 4), c.rgba) << c.name;
  }
}

TEST(Png, DamagedTruncatedOrOversizedInputIsRefusedWithAText) {
  const auto good = make_png(2, 2, 6, std::vector<std::uint8_t>(8, 7));
  auto flipped = good;
  flipped[20] ^= 0xff;  // inside IHDR: its checksum no longer matches
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},
      {'n', 'o', 't', ' ', 'p', 'n', 'g'},
      std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2),
      flipped,
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    auto image = decode_png_rgba(bad[i]);
    ASSERT_FALSE(image) << i;
    EXPECT_TRUE(image.error().starts_with("PNG ")) << image.error();
  }
  auto wide = decode_png_rgba(make_png(65, 1, 0, std::vector<std::uint8_t>(65, 1)), 64);
  ASSERT_FALSE(wide);
  EXPECT_TRUE(decode_png_rgba(make_png(64, 1, 0, std::vector<std::uint8_t>(64, 1)), 64));
}

}  // namespace
}  // namespace tallowmere::platform
