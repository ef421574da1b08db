#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/unique_fd.h"
#include "platform/platform.h"

namespace tallowmere::platform {

std::expected<std::string, std::string> read_secret_file(const std::filesystem::path& path) {
  const std::string shown = path.string();
  // Not through a link (it could point anywhere), never waiting on a FIFO.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(shown + ": " + system_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(shown + ": " + system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(shown + ": not a regular file");
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return std::unexpected(shown + ": owned by another user");
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return std::unexpected(shown + ": other users may read or change it (chmod 600 it)");
  constexpr std::size_t kLimit = 4096;  // a token, not a document
  std::string text(kLimit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(shown + ": " + system_error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kLimit) return std::unexpected(shown + ": larger than 4096 bytes");
  text.resize(got);
  return text;
}

}  // namespace tallowmere::platform
