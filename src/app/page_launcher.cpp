#include "app/page_launcher.h"

#include <algorithm>

#include <fmt/format.h>

#include "config/paths.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace tallowmere {
namespace {

// Characters that can stand in an HTML attribute and a script string as they are.
bool plain_url_character(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view(":/?#[]@!$&()*+,;=-._~%").find(c) != std::string_view::npos;
}

std::expected<std::filesystem::path, std::string> runtime_launcher_folder() {
  const auto runtime = platform::env("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return std::unexpected(std::string("XDG_RUNTIME_DIR is not set"));
  const std::filesystem::path folder = *runtime;
  if (!folder.is_absolute()) return std::unexpected("XDG_RUNTIME_DIR is not an absolute path: " + *runtime);
  // The system's folder is only looked at: with XDG_RUNTIME_DIR=/tmp, or a shared
  // group folder, making it private would lock every other user out.
  if (auto own = platform::check_private_folder(folder); !own) return std::unexpected(own.error());
  if (auto own = platform::make_private_folder(folder / "tallowmere"); !own) return std::unexpected(own.error());
  return folder / "tallowmere";
}

}  // namespace

std::expected<std::filesystem::path, std::string> launcher_folder() {
  auto runtime = runtime_launcher_folder();
  if (runtime) return runtime;
  if (platform::env("XDG_RUNTIME_DIR")) log::warn(log::kHost, "not using the runtime folder: {}", runtime.error());

  auto data = data_dir();
  if (!data) return data;
  std::error_code ec;
  std::filesystem::create_directories(*data, ec);
  if (ec) return std::unexpected(ec.message());
  if (auto own = platform::make_private_folder(*data / "run"); !own) return std::unexpected(own.error());
  return *data / "run";
}

std::expected<std::string, std::string> launcher_page(std::string_view url) {
  if (url.empty() || !std::ranges::all_of(url, plain_url_character))
    return std::unexpected(std::string("the page address holds characters a launcher cannot carry"));
  // No referrer: the launcher's own path stays with the browser.
  return fmt::format(
      "<!doctype html>\n"
      "<html><head><meta charset=\"utf-8\">\n"
      "<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<meta http-equiv=\"refresh\" content=\"0; url={0}\">\n"
      "<title>Tallowmere</title>\n"
      "<script>location.replace(\"{0}\")</script>\n"
      "</head><body><a href=\"{0}\">Tallowmere</a></body></html>\n",
      url);
}

std::expected<std::filesystem::path, std::string> write_page_launcher(std::string_view url,
                                                                      const std::filesystem::path& folder) {
  auto page = launcher_page(url);
  if (!page) return std::unexpected(page.error());
  const auto file = folder / ("page-" + platform::random_hex(8) + ".html");
  if (auto written = platform::replace_file(file, *page, platform::FileAccess::owner_only); !written)
    return std::unexpected(written.error());
  return file;
}

std::expected<std::filesystem::path, std::string> open_page_in_browser(std::string_view url) {
  if (auto page = launcher_page(url); !page) return std::unexpected(page.error());
  auto folder = launcher_folder();
  if (!folder) return std::unexpected(folder.error());
  auto file = write_page_launcher(url, *folder);
  if (!file) return file;
  if (auto opened = platform::open_file(*file); !opened) {
    remove_page_launcher(*file);
    return std::unexpected(opened.error());
  }
  return file;
}

void remove_page_launcher(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace tallowmere
