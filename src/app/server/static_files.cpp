#include "app/server/static_files.h"

#include <algorithm>
#include <utility>

namespace tallowmere::server {
namespace {

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto ext = path.substr(dot);
    for (const auto& [suffix, type] : kTypes)
      if (boost::beast::iequals(bv(ext), bv(suffix))) return type;
  }
  return "application/octet-stream";
}

}  // namespace

Response static_file(const Request& req, std::string_view path, std::span<const EmbeddedFile> files) {
  const auto version = req.version();
  const bool head = req.method() == http::verb::head;
  if (req.method() != http::verb::get && !head) return method_not_allowed(version, "GET, HEAD");

  auto decoded = percent_decode(path);
  if (!decoded) return error_response(http::status::not_found, version, "not found");
  if (*decoded == "/") *decoded = "/index.html";
  const auto file = std::ranges::find(files, std::string_view(*decoded), &EmbeddedFile::path);
  if (file == files.end()) return error_response(http::status::not_found, version, "not found");

  auto res = base_response(http::status::ok, version);
  res.set(http::field::content_type, bv(content_type_for(file->path)));
  if (head) {
    res.content_length(file->bytes.size());
  } else {
    res.body().assign(file->bytes);
    res.prepare_payload();
  }
  return res;
}

}  // namespace tallowmere::server
