// Web addresses on Windows, where libcurl's parser is not at hand: a strict
// reading of RFC 3986 for absolute http and https addresses. It refuses more
// than libcurl does (percent signs, non-ASCII and bracket-less colons in host
// names, characters outside RFC 3986 anywhere), never less, so the same
// tests hold on both systems.
#include "platform/url.h"

#include <algorithm>
#include <cctype>

namespace tallowmere {
namespace {

std::unexpected<std::string> refused(std::string_view why) {
  return std::unexpected("not an http or https address with a host: " + std::string(why));
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character is one of `allowed` or starts a "%" and two hexadecimal digits.
template <class Allowed>
bool all_encoded(std::string_view text, Allowed allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
      i += 2;
    } else if (!allowed(text[i])) {
      return false;
    }
  }
  return true;
}

bool is_path_char(char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@' || c == '/'; }

// An IPv6 or future address in brackets: only what such addresses are written with.
bool is_ip_literal(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  const auto inside = host.substr(1, host.size() - 2);
  return inside.find(':') != std::string_view::npos &&
         std::ranges::all_of(inside, [](char c) { return is_hex(c) || c == ':' || c == '.'; });
}

// A host name: letters, digits, "-", "." and "_" only, so it means the same to every reader.
bool is_host_name(std::string_view host) {
  return !host.empty() && std::ranges::all_of(host, [](char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_'; });
}

bool is_port(std::string_view port) {
  if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, is_digit)) return false;
  return std::stoul(std::string(port)) <= 65535;
}

}  // namespace

std::expected<WebAddress, std::string> parse_web_address(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return refused("contains U+0000");
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return refused("no scheme");
  WebAddress address;
  for (char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return refused("no scheme");
    address.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (address.scheme != "http" && address.scheme != "https") return refused("scheme is not http or https");
  const auto rest = text.substr(colon + 1);
  if (!rest.starts_with("//") || rest.size() < 3 || rest[2] == '/' || rest[2] == '\\')
    return refused("\"//\" and the host must follow the scheme");

  const auto after_slashes = rest.substr(2);
  const auto authority = after_slashes.substr(0, after_slashes.find_first_of("/?#"));
  auto tail = after_slashes.substr(authority.size());

  auto host_and_port = authority;
  if (const auto at = authority.find('@'); at != std::string_view::npos) {
    const auto user_info = authority.substr(0, at);
    if (!all_encoded(user_info, [](char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':'; }))
      return refused("malformed user information");
    address.has_user_info = true;
    host_and_port = authority.substr(at + 1);
  }
  std::string_view host = host_and_port;
  std::string_view port;
  const auto port_colon = host_and_port.starts_with('[') ? host_and_port.find(':', host_and_port.find(']'))
                                                         : host_and_port.find(':');
  if (port_colon != std::string_view::npos) {
    host = host_and_port.substr(0, port_colon);
    port = host_and_port.substr(port_colon + 1);
    if (!is_port(port)) return refused("bad port number");
  }
  if (host.empty()) return refused("no host");
  if (!is_ip_literal(host) && !is_host_name(host)) return refused("bad host name");
  address.host = std::string(host);

  // Path, query and fragment in that order, each of RFC 3986's characters.
  const auto query_start = tail.find_first_of("?#");
  const auto path = tail.substr(0, query_start);
  const auto after_path = query_start == std::string_view::npos ? std::string_view() : tail.substr(query_start);
  const auto fragment_start = after_path.find('#');
  const auto query = after_path.substr(0, fragment_start);
  const auto fragment = fragment_start == std::string_view::npos ? std::string_view() : after_path.substr(fragment_start + 1);
  const auto is_query_char = [](char c) { return is_path_char(c) || c == '?'; };
  if (!all_encoded(path, is_path_char) || !all_encoded(query.empty() ? query : query.substr(1), is_query_char) ||
      !all_encoded(fragment, is_query_char))
    return refused("malformed path, query or fragment");

  // Written back as libcurl does: the scheme in lower case, "/" for an empty path.
  address.url = address.scheme + "://" + std::string(authority) + (path.empty() ? "/" : std::string(path)) +
                std::string(after_path);
  return address;
}

}  // namespace tallowmere
