#include "platform/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/unique_fd.h"
#include "platform/platform.h"

namespace tallowmere::platform {
namespace {

std::string last_loader_error() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

// Nobody but root and the user may have put the file there or changed it since.
std::expected<void, std::string> trusted(const struct stat& status, const std::string& path) {
  if (status.st_uid != 0 && status.st_uid != ::geteuid())
    return std::unexpected(fmt::format("{} belongs to another user (uid {})", path, status.st_uid));
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::unexpected(
        fmt::format("{} may be changed by other users (mode {:04o})", path, status.st_mode & 07777));
  return {};
}

// Opens `file` folder by folder from the root, never following a link, each
// folder checked through its open descriptor: what is checked is what is loaded,
// whatever is renamed meanwhile.
std::expected<UniqueFd, std::string> open_trusted(const std::filesystem::path& file) {
  if (!file.is_absolute()) return std::unexpected(fmt::format("{} is not an absolute path", file.string()));
  UniqueFd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::filesystem::path reached = "/";
  const auto last = std::prev(file.end());
  for (auto part = std::next(file.begin()); part != file.end(); ++part) {
    struct stat status {};
    if (folder.get() < 0 || ::fstat(folder.get(), &status) != 0)
      return std::unexpected(fmt::format("{}: {}", reached.string(), system_error_text(errno)));
    if (auto ok = trusted(status, reached.string()); !ok) return std::unexpected(ok.error());
    if (part->empty()) continue;
    reached /= *part;
    const int flags = part == last ? O_RDONLY | O_NOFOLLOW | O_CLOEXEC
                                   : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd next(::openat(folder.get(), part->c_str(), flags));
    if (next.get() < 0) {
      if (errno == ELOOP || errno == ENOTDIR)
        return std::unexpected(fmt::format("{} is a link or not a folder", reached.string()));
      return std::unexpected(fmt::format("{}: {}", reached.string(), system_error_text(errno)));
    }
    if (part == last) {
      if (::fstat(next.get(), &status) != 0) return std::unexpected(system_error_text(errno));
      if (!S_ISREG(status.st_mode)) return std::unexpected(fmt::format("{} is not a file", reached.string()));
      if (auto ok = trusted(status, reached.string()); !ok) return std::unexpected(ok.error());
      return next;
    }
    folder = std::move(next);
  }
  return std::unexpected(fmt::format("{} names no file", file.string()));
}

}  // namespace

std::string module_file_name(std::string_view stem) { return std::string(stem) + ".so"; }

std::expected<void*, std::string> load_module_function(const std::filesystem::path& file, const char* name) {
  auto opened = open_trusted(file.lexically_normal());
  if (!opened) return std::unexpected("refused to load " + file.string() + ": " + opened.error());
  // Loaded through the checked descriptor, not by its name again. The module's
  // own symbols stay private to it; what it takes from the program comes from
  // the program's exported symbols.
  const std::string by_descriptor = fmt::format("/proc/self/fd/{}", opened->get());
  void* module = dlopen(by_descriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return std::unexpected(last_loader_error());
  dlerror();
  void* function = dlsym(module, name);
  if (function == nullptr) return std::unexpected(last_loader_error());
  return function;
}

}  // namespace tallowmere::platform
