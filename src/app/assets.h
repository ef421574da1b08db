#pragma once
// The page's files, compiled into the binary at build time.

#include <span>
#include <string_view>

namespace tallowmere {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/app.js", ...
  std::string_view bytes;
};

std::span<const EmbeddedFile> embedded_files();

}  // namespace tallowmere
