#include "platform/png.h"

#include <memory>

#include <spng.h>

namespace tallowmere::platform {
namespace {

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

std::unexpected<std::string> failure(const char* step, int code) {
  return std::unexpected(std::string("PNG ") + step + ": " + spng_strerror(code));
}

}  // namespace

std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
  std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
  if (!ctx) return std::unexpected(std::string("PNG decoder: out of memory"));
  // Checksums stay on: a damaged icon is refused rather than drawn wrong.
  if (int rc = spng_set_image_limits(ctx.get(), max_side, max_side)) return failure("limits", rc);
  if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return failure("input", rc);

  spng_ihdr header{};
  if (int rc = spng_get_ihdr(ctx.get(), &header)) return failure("header", rc);
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return failure("size", rc);

  RgbaImage image;
  image.width = header.width;
  image.height = header.height;
  image.pixels.resize(size);
  if (int rc = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    return failure("data", rc);
  return image;
}

}  // namespace tallowmere::platform
