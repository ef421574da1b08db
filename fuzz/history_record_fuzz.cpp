// libFuzzer target: history.json of any bytes, decoded with every field
// required as the program loads it, written back and decoded again; then the
// day's update and the retention cut run over whatever was decoded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "history/history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallowmere;
  auto decoded =
      decode_record<History>(std::string_view(reinterpret_cast<const char*>(data), size), FieldMode::required);
  if (!decoded) return 0;
  const std::string written = dump_pretty(to_json(*decoded));
  const auto again = decode_record<History>(written, FieldMode::required);
  if (!again || dump_pretty(to_json(*again)) != written) __builtin_trap();

  apply_scan_usage(*decoded, "2026-03-07", "/", 1, 2);
  drop_records_before(*decoded, "2025-12-07");
  // Whatever the file held, today's snapshot is there after the update (the cut keeps today).
  for (const auto& record : decoded->records)
    for (const auto& drive : record.drives)
      if (record.date == "2026-03-07" && drive.letter == "/" && drive.usedBytes == 1 && drive.totalBytes == 2) return 0;
  __builtin_trap();
}
