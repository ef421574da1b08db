#pragma once
// Progress of a running scan, as the readers report it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/json.h"

namespace tallowmere {

// The reader that produced a scan, as progress and results name it on the wire.
inline constexpr const char* kMftMode = "mft";
inline constexpr const char* kWalkMode = "walk";

struct ScanProgress {
  std::string phase;  // kMftMode or kWalkMode
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t bytes = 0;
  std::optional<std::string> current;
  std::string mode;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("phase", s.phase);
    v("files", s.files);
    v("dirs", s.dirs);
    v("bytes", s.bytes);
    v("current", s.current);
    v("mode", s.mode);
  }
};

using ProgressSink = std::function<void(const ScanProgress&)>;

}  // namespace tallowmere
