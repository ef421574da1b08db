/*
 * Builds command lines for CreateProcessW that split back into exactly the arguments given, and
 * finds a program by name in the folders of PATH. quote_argument escapes one argument.
 * command_line puts the quoted program path first and appends each quoted argument after a space.
 * find_program reads PATH through env(), tries each folder in order, and checks each candidate
 * with GetFileAttributesW.
 */
#include "platform/win/command_line.h"

#include <windows.h>

#include "platform/platform.h"
#include "platform/win/wide.h"

namespace tallowmere::platform {

std::wstring quote_argument(const std::wstring& argument) {
  // An empty argument is still quoted, or it would vanish from the line. One with none of these
  // characters passes unchanged.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  // Backslashes are held back until the next unit shows whether they escape. For a\"b, the one
  // backslash becomes three before the quote, giving "a\\\"b".
  for (const wchar_t unit : argument) {
    if (unit == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote: there each one is doubled.
    quoted.append(unit == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += unit;
  }
  quoted.append(backslashes * 2, L'\\');  // before the closing quote
  return quoted + L"\"";
}

std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) line += L" " + quote_argument(argument);
  return line;
}

std::optional<std::wstring> find_program(const std::wstring& name) {
  if (name.empty()) return std::nullopt;
  // A name with a backslash, slash or colon is returned as a path, without checking that it
  // exists.
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  // Only a name with no dot at all gets ".exe"; "tool.v2" is looked for as written.
  const std::wstring file = name.find(L'.') == std::wstring::npos ? name + L".exe" : name;
  const std::wstring folders = to_wide(env("PATH").value_or(""));
  // Using <= visits an empty last entry (PATH ending in ';' or an empty PATH), which is then
  // skipped as empty.
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(L';', start);
    if (end == std::wstring::npos) end = folders.size();
    std::wstring folder = folders.substr(start, end - start);
    start = end + 1;
    // An entry written in quotes is used without them.
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
    if (folder.empty()) continue;
    const std::wstring candidate = folder + (folder.back() == L'\\' ? L"" : L"\\") + file;
    const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
    // A folder with the candidate's name is passed over; the first file found, in PATH order,
    // wins.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tallowmere::platform
