// libFuzzer target: config.json of any bytes. What decodes must write back to
// a text that decodes again to the same text (a save followed by a load loses
// nothing and never produces a file the program refuses).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/app_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallowmere;
  const auto decoded = config_from_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded) return 0;
  const std::string written = config_to_file_text(*decoded);
  const auto again = config_from_text(written);
  if (!again || config_to_file_text(*again) != written) __builtin_trap();
  return 0;
}
