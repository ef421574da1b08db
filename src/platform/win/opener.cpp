// Showing files, folders and links: Explorer for a file in its folder and for
// a folder, the shell's association for addresses and files. Explorer is
// started from the Windows folder by its full path, never searched for.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/win/shell_apartment.h"
#include "platform/win/wide.h"

namespace tallowmere::platform {
namespace {

std::expected<void, std::string> refuse_nul(std::wstring_view text) {
  if (text.find(L'\0') != std::wstring_view::npos) return std::unexpected(std::string("the target contains U+0000"));
  return {};
}

std::expected<void, std::string> check_absolute(const std::filesystem::path& path) {
  if (auto clean = refuse_nul(path.native()); !clean) return clean;
  if (!path.is_absolute()) return std::unexpected("not an absolute path: " + from_wide(path.native()));
  return {};
}

// RFC 3986: a letter, then letters, digits, "+", "-" or ".", then ":". A
// single letter is a drive ("C:"), not a scheme.
bool has_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  const auto scheme = url.substr(0, colon);
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return is_alpha(scheme.front()) && std::ranges::all_of(scheme, [&](char c) {
           return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
         });
}

std::expected<void, std::string> shell_open(const std::wstring& target) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No dialog of the shell's own; the caller shows the error text.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  const ShellApartment apartment;
  if (!::ShellExecuteExW(&info)) return std::unexpected(system_error_text(static_cast<int>(::GetLastError())));
  return {};
}

// Explorer reads its command line itself, not by the C runtime's rules.
std::expected<void, std::string> start_explorer(const std::wstring& arguments) {
  wchar_t windows[MAX_PATH];
  const UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::unexpected(system_error_text(static_cast<int>(::GetLastError())));
  const std::wstring program = std::wstring(windows, length) + L"\\explorer.exe";
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    return std::unexpected(system_error_text(static_cast<int>(::GetLastError())));
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return {};
}

std::wstring backslashed(const std::filesystem::path& path) {
  std::wstring text = path.native();
  std::replace(text.begin(), text.end(), L'/', L'\\');
  return text;
}

// A path for Explorer's command line: in quotes only when it holds a space, and
// then without a trailing "\", which would read as an escaped quote.
std::wstring explorer_argument(const std::filesystem::path& path) {
  std::wstring text = backslashed(path);
  if (text.find(L' ') == std::wstring::npos) return text;
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  return L"\"" + text + L"\"";
}

}  // namespace

std::expected<void, std::string> open_url(const std::string& url) {
  const std::wstring wide = to_wide(url);
  if (auto clean = refuse_nul(wide); !clean) return clean;
  if (!has_scheme(url)) return std::unexpected("not an address with a scheme: " + url);
  return shell_open(wide);
}

std::expected<void, std::string> open_file(const std::filesystem::path& file) {
  if (auto checked = check_absolute(file); !checked) return checked;
  return shell_open(backslashed(file));
}

std::expected<void, std::string> show_folder(const std::filesystem::path& folder) {
  if (auto checked = check_absolute(folder); !checked) return checked;
  return start_explorer(explorer_argument(folder));
}

std::expected<void, std::string> show_item(const std::filesystem::path& item) {
  if (auto checked = check_absolute(item); !checked) return checked;
  return start_explorer(L"/select," + explorer_argument(item));
}

}  // namespace tallowmere::platform
