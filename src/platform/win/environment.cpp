// The environment, the process's own facts and the system's error texts.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win/handles.h"
#include "platform/win/wide.h"

namespace tallowmere::platform {

const char kPathSeparator = '\\';

std::optional<std::string> env(const char* name) {
  const std::wstring wide_name = to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);  // the size asked for, terminator included
  }
  // A value that is not Unicode counts as unset rather than as a changed text.
  if (!is_valid_utf16(value)) return std::nullopt;
  return from_wide(value);
}

std::filesystem::path temp_dir() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
  std::wstring path(buffer, length);
  // The answer ends with "\"; a folder path is kept without it, as elsewhere.
  if (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return std::filesystem::path(path);
}

std::optional<std::filesystem::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return std::filesystem::path(buffer.substr(0, length));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);  // cut short: the path is longer
  }
}

bool is_elevated() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const OwnedHandle owned = own(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) return false;
  return elevation.TokenIsElevated != 0;
}

bool user_ui_language_is_chinese() {
  // The primary language is the low byte of the language identifier; 4 is Chinese.
  return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_CHINESE;
}

bool stderr_is_terminal() {
  DWORD mode = 0;
  // A console answers its mode; a pipe or file does not. MSYS terminals are pipes.
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  return error != nullptr && error != INVALID_HANDLE_VALUE && ::GetConsoleMode(error, &mode) != 0;
}

std::string system_error_text(int code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "error " + std::to_string(code);
  std::wstring message(text, length);
  ::LocalFree(text);
  // The system's texts end with ".\r\n"; the callers put them inside their own lines.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return from_wide(message);
}

}  // namespace tallowmere::platform
