#pragma once
// Splits files of one size into sets of identical content by reading them side
// by side, a chunk of each at a time, and comparing the bytes. Only the first
// file of a set goes through SHA-256: its copies hold the same bytes, so they
// hash the same. A file unlike every other one stops being read as soon as that
// shows, and the bytes of copies cost a read and a compare instead of a hash.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "util/buffer_pool.h"

namespace tallowmere {

// The most files one call should be given: it keeps a file and a chunk-sized
// buffer open for each at once.
inline constexpr std::size_t kMaxFilesSideBySide = 16;
inline constexpr std::size_t kCompareChunk = 131'072;

struct SameContent {
  std::vector<std::size_t> files;  // positions in the input, ascending
  std::string hash;                // SHA-256 of the content, 64 lower-case hex digits
};

// `paths` are files of `size` bytes each by the scan, at most kMaxFilesSideBySide
// of them; `chunks` lends kCompareChunk-byte buffers and `whole_files`
// kFullHashChunk-byte ones (for the rare set that split off another one with
// copies of its own, whose content is hashed again from a file at the end). A file that cannot be opened or read,
// ends before `size` or goes on after it is left out. `decided` is called once
// for each other file, when it is read to its end or shown unlike all the
// others. Sets of one are not returned.
std::vector<SameContent> split_by_content(std::span<const std::string* const> paths, std::uint64_t size,
                                          BufferPool& chunks, BufferPool& whole_files,
                                          const std::function<void()>& decided);

}  // namespace tallowmere
