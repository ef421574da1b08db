// Webhook POSTs through WinHTTP. The address is checked by parse_web_address
// first, as on Linux; WinHTTP follows the redirects itself (http and https only).
#include "platform/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "platform/url.h"
#include "platform/win/wide.h"

namespace tallowmere {
namespace {

using Clock = std::chrono::steady_clock;

struct InternetCloser {
  void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// The texts a reader of the log needs; the system's own where there is no better one.
std::string describe(DWORD error, const HttpPostLimits& limits) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // what Wine passes on from its socket
      return fmt::format("Operation timed out (limit {} ms)", limits.total.count());
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return fmt::format("Redirect refused: more than {} redirects, or to an address that is not http or https",
                         limits.max_redirects);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "Could not resolve host";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "Could not connect to server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "Connection was reset";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "TLS handshake failed";
    default:
      return fmt::format("HTTP client error {}", error);
  }
}

// Each WinHTTP step has its own time limit; each gets what is left of the whole exchange's.
bool limit_steps(HINTERNET request, Clock::time_point deadline, const HttpPostLimits& limits) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  const int ms = static_cast<int>(std::clamp<long long>(left, 1, 0x7fffffff));
  const int connect = static_cast<int>(std::min<long long>(ms, limits.connect.count()));
  // Waiting for the response head has a limit of its own, apart from the receive limit.
  DWORD response = static_cast<DWORD>(ms);
  return ::WinHttpSetTimeouts(request, connect, connect, ms, ms) != 0 &&
         ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof(response)) != 0;
}

bool is_redirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool has_location(HINTERNET request) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
  return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0;
}

}  // namespace

std::expected<int, std::string> http_post_json(const std::string& url, const std::string& json,
                                               const HttpPostLimits& limits) {
  const auto address = parse_web_address(url);
  if (!address) return std::unexpected(address.error());
  const auto deadline = Clock::now() + limits.total;
  const auto fail = [&limits](DWORD error) { return std::unexpected(describe(error, limits)); };

  const std::wstring wide_url = platform::to_wide(address->url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts)) return fail(::GetLastError());
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The fragment is the receiver's business only in a browser.
  const std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  target += extra.substr(0, extra.find(L'#'));
  if (target.empty()) target = L"/";

  const Internet session(::WinHttpOpen(L"Tallowmere", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return fail(::GetLastError());
  const Internet connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return fail(::GetLastError());
  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  const Internet request(::WinHttpOpenRequest(connection.get(), L"POST", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
  if (!request) return fail(::GetLastError());

  DWORD redirects = static_cast<DWORD>(std::max<long>(limits.max_redirects, 0));
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof(redirects));
  // Never from https down to http, the system's default as well.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));

  if (!limit_steps(request.get(), deadline, limits)) return fail(::GetLastError());
  static constexpr wchar_t kHeaders[] = L"Content-Type: application/json\r\n";
  if (json.size() > 0xFFFFFFFFu) return std::unexpected(std::string("HTTP body too large"));
  const auto size = static_cast<DWORD>(json.size());
  if (!::WinHttpSendRequest(request.get(), kHeaders, static_cast<DWORD>(-1L), const_cast<char*>(json.data()), size,
                            size, 0))
    return fail(::GetLastError());
  if (!limit_steps(request.get(), deadline, limits)) return fail(::GetLastError());
  if (!::WinHttpReceiveResponse(request.get(), nullptr)) {
    const DWORD error = ::GetLastError();
    // Wine answers a redirect status without a location this way, where Windows hands the response
    // on: a status below 400 with nothing to follow, so a success either way (its status unknown).
    if (error == ERROR_WINHTTP_HEADER_NOT_FOUND) return 0;
    return fail(error);
  }

  DWORD status = 0;
  DWORD status_size = sizeof(status);
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
    return fail(::GetLastError());
  // A redirect still standing here is one that was not followed: past the limit, or to another scheme.
  if (is_redirect(status) && has_location(request.get())) return fail(ERROR_WINHTTP_REDIRECT_FAILED);
  if (status >= 400) return std::unexpected(fmt::format("HTTP {}", status));
  return static_cast<int>(status);
}

}  // namespace tallowmere
