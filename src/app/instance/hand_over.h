#pragma once
// What a later copy hands to the first one: its working folder and its command
// line, as one text "folder|arg0|arg1|…" ending in a zero byte. Nothing is
// escaped, so an argument holding "|" arrives split; the first copy does not
// use the contents, and keeping the form keeps older and newer copies talking.

#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::instance {

struct HandOver {
  std::string working_folder;     // empty when unknown
  std::vector<std::string> args;  // the program first
  bool operator==(const HandOver&) const = default;
};

std::string encode_hand_over(const HandOver& hand_over);

// Reads up to the first zero byte, replaces what is not UTF-8, and splits at every "|".
HandOver decode_hand_over(std::string_view bytes);

// This process's own: its current folder (empty when it cannot be read or is not UTF-8) and command line.
HandOver this_process_hand_over();

}  // namespace tallowmere::instance
