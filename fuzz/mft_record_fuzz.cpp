// libFuzzer target: one file record of any bytes and any length, decoded in place.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/mft/record.h"
#include "util/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that any read past the record is a heap overflow the sanitizer sees.
  std::vector<std::uint8_t> record(data, data + size);
  const auto decoded = tallowmere::mft::decode_record(record.data(), record.size());
  if (decoded.has_name) {
    volatile auto name = tallowmere::utf16le_to_utf8(decoded.name, decoded.name_units).size();
    (void)name;
  }
  tallowmere::mft::find_attribute(record.data(), record.size(), tallowmere::mft::kAttributeData);
  return 0;
}
