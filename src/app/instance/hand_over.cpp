#include "app/instance/hand_over.h"

#include <filesystem>

#include "platform/instance.h"
#include "util/path.h"
#include "util/utf8.h"

namespace tallowmere::instance {

std::string encode_hand_over(const HandOver& hand_over) {
  std::string text = hand_over.working_folder + "|";
  for (std::size_t i = 0; i < hand_over.args.size(); ++i) {
    if (i > 0) text += '|';
    text += hand_over.args[i];
  }
  text += '\0';
  return text;
}

HandOver decode_hand_over(std::string_view bytes) {
  const std::string text = to_valid_utf8(bytes.substr(0, bytes.find('\0')));
  HandOver hand_over;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const auto bar = text.find('|', start);
    std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (first)
      hand_over.working_folder = std::move(piece);
    else
      hand_over.args.push_back(std::move(piece));
    first = false;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return hand_over;
}

HandOver this_process_hand_over() {
  HandOver hand_over;
  std::error_code ec;
  const auto folder = std::filesystem::current_path(ec);
  if (!ec) {
    std::string text = utf8_from_path(folder);
    if (is_valid_utf8(text)) hand_over.working_folder = std::move(text);
  }
  hand_over.args = platform::command_line();
  return hand_over;
}

}  // namespace tallowmere::instance
