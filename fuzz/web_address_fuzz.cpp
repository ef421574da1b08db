// libFuzzer target: a webhook or link address of any bytes, through the parser
// and the official-site guard. An address the guard lets through must parse to
// an https address of the official host with no user information.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/link_guard.h"
#include "platform/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallowmere;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_web_address(text);
  if (parsed && (parsed->host.empty() || (parsed->scheme != "http" && parsed->scheme != "https"))) __builtin_trap();
  // What the parser writes back must itself be an address it accepts, with the same host.
  if (parsed) {
    const auto again = parse_web_address(parsed->url);
    if (!again || again->host != parsed->host || again->has_user_info != parsed->has_user_info) __builtin_trap();
  }
  if (is_official_url(text)) {
    const std::string official(kOfficialHost);
    if (!parsed || parsed->scheme != "https" || parsed->has_user_info ||
        (parsed->host != official && parsed->host != "www." + official))
      __builtin_trap();
  }
  return 0;
}
