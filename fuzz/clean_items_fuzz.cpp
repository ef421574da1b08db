// libFuzzer target: clean_execute's arguments of any bytes, decoded as the
// command decodes them (each item must carry every field) but never executed.
// Decoded items written back must decode to the same items.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "clean/clean.h"
#include "commands/args.h"

namespace {

using namespace tallowmere;

std::vector<CleanItem> decode_items(JsonDocument document) {
  return CommandArgs(std::move(document)).required<std::vector<CleanItem>>("items", FieldMode::required);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document || !document->value.is_object()) return 0;
  std::vector<CleanItem> items;
  try {
    items = decode_items(std::move(*document));
  } catch (const ArgumentError&) {
    return 0;
  }
  const std::string written = dump_compact(Json{{"items", to_json(items)}});
  auto again = parse_json(written);
  if (!again) __builtin_trap();
  if (dump_compact(Json{{"items", to_json(decode_items(std::move(*again)))}}) != written) __builtin_trap();
  return 0;
}
