#include "app/server/static_files.h"

#include <algorithm>

#include "app/page_files.h"

namespace tallowmere::server {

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
