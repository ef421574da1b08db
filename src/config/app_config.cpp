#include "config/app_config.h"

namespace tallowmere {

namespace {
constexpr const char* kMonitoringKey = "monitoring";
}

std::string config_to_file_text(const AppConfig& config) {
  Json file = to_json(config);
  if (config.monitoring != MonitoringSettings{}) file[kMonitoringKey] = to_json(config.monitoring);
  return dump_pretty(file);
}

std::expected<AppConfig, std::string> config_from_text(std::string_view text) {
  auto config = decode_record<AppConfig>(text, FieldMode::defaults);
  if (!config) return config;
  // The text decoded above, so it parses; only its monitoring part is read again.
  const auto whole = Json::parse(text, nullptr, false);
  if (!whole.is_object() || !whole.contains(kMonitoringKey)) return config;
  auto monitoring = decode_record<MonitoringSettings>(dump_compact(whole[kMonitoringKey]), FieldMode::defaults);
  if (!monitoring) return std::unexpected(std::string(kMonitoringKey) + ": " + monitoring.error());
  config->monitoring = std::move(*monitoring);
  return config;
}

}  // namespace tallowmere
