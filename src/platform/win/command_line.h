#pragma once
// Windows passes a program one command line, which the program splits into its
// arguments again; what CreateProcessW is given must split back into exactly
// the arguments meant.
#include <optional>
#include <string>
#include <vector>

namespace tallowmere::platform {

// One argument as CommandLineToArgvW and the C runtime read it back: plain when
// it has no space, tab, newline or quote, else in quotes with each quote and the
// backslashes before a quote (or the closing quote) escaped.
std::wstring quote_argument(const std::wstring& argument);

// The program path in quotes (the first argument is read up to the next quote,
// without escapes; a path holds no quote), then the other arguments.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

// `name` as given when it holds a separator, else the first `name` (with ".exe"
// added when it has no extension) found in the folders of PATH. Unlike
// CreateProcessW's own search, the current folder is never looked in.
std::optional<std::wstring> find_program(const std::wstring& name);

}  // namespace tallowmere::platform
