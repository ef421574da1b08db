#pragma once
// Opening the page without its token on any command line, where every local
// user could read it (/proc/*/cmdline): the browser is handed the path of a
// private file that sends it on to the page's address.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tallowmere {

// Where launcher files go: "tallowmere" in $XDG_RUNTIME_DIR when that is set
// and a folder of the user's own, else "run" in the data folder; either made
// (or checked to be) a folder only the user can enter, never a link.
std::expected<std::filesystem::path, std::string> launcher_folder();

// A page that goes on to `url` at once (script, and a refresh where scripts
// are off). `url` must be plain (letters, digits and URL punctuation without
// quotes or angle brackets), as the server's own address is; else an error.
std::expected<std::string, std::string> launcher_page(std::string_view url);

// Writes a launcher for `url` into `folder` (which must be private: see
// launcher_folder), mode 0600, under a random name that says nothing of the token.
std::expected<std::filesystem::path, std::string> write_page_launcher(std::string_view url,
                                                                      const std::filesystem::path& folder);

// Writes a launcher for `url` into launcher_folder() and has the desktop open it. Returns the file, which the caller
// removes at quit; on failure nothing is left behind.
std::expected<std::filesystem::path, std::string> open_page_in_browser(std::string_view url);

// Removes a launcher file; a missing one is fine.
void remove_page_launcher(const std::filesystem::path& file);

}  // namespace tallowmere
