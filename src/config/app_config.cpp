#include "config/app_config.h"

namespace tallowmere {

std::string config_to_file_text(const AppConfig& config) { return dump_pretty(to_json(config)); }

std::expected<AppConfig, std::string> config_from_text(std::string_view text) {
  return decode_record<AppConfig>(text, FieldMode::defaults);
}

}  // namespace tallowmere
