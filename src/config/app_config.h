#pragma once
// The user's settings: config.json and the object arguments of the settings commands.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace tallowmere {

enum class ThemePreference { dark, light, system };

template <>
struct JsonEnum<ThemePreference> {
  static constexpr std::array<std::string_view, 3> names{"dark", "light", "system"};
};

struct GeneralSettings {
  ThemePreference theme = ThemePreference::dark;
  std::optional<std::string> locale;
  bool autoStart = false;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("theme", s.theme);
    v("locale", s.locale);
    v("autoStart", s.autoStart);
  }
};

struct ScanSettings {
  bool skipNetworkDrives = true;
  std::uint32_t fileSizeThresholdMb = 10;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("skipNetworkDrives", s.skipNetworkDrives);
    v("fileSizeThresholdMb", s.fileSizeThresholdMb);
  }
};

struct AlertSettings {
  std::uint32_t intervalMinutes = 10;
  // Firings also shown as desktop notifications by the window program. A key
  // of its own, which versions without it pass over.
  bool desktopNotifications = true;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("intervalMinutes", s.intervalMinutes);
    v("desktopNotifications", s.desktopNotifications);
  }
};

struct EnterpriseSettings {
  std::string reportWebhookUrl;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("reportWebhookUrl", s.reportWebhookUrl);
  }
};

struct AlertRule {
  std::string id;
  std::string driveLetter = "C:";
  std::uint8_t thresholdPercent = 90;
  std::string webhookUrl;
  bool enabled = true;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("id", s.id);
    v("driveLetter", s.driveLetter);
    v("thresholdPercent", s.thresholdPercent);
    v("webhookUrl", s.webhookUrl);
    v("enabled", s.enabled);
  }
};

// A cleaning rule of the user's own: the entries of `folder` (only files matching
// `pattern` when it is set) that nothing changed for `minAgeDays` days. Checked
// like the built-in rules, and refused at system folders, the home folder itself
// and other users' folders (clean/user_rules.h).
struct UserCleanRule {
  std::string id;
  std::string folder;
  std::string pattern;
  std::uint32_t minAgeDays = 0;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("id", s.id);
    v("folder", s.folder);
    v("pattern", s.pattern);
    v("minAgeDays", s.minAgeDays);
  }
};

// For running as a monitored server: the metrics listener and scheduled scans.
// Set by administrators in config.json under "monitoring", which older versions
// ignore; the page neither receives nor edits it.
struct MonitoringSettings {
  std::string metricsListen;  // "ADDR:PORT"; empty: no metrics listener
  std::string tokenFile;      // empty: "metrics-token" in the data folder
  std::string tlsCertFile;    // both set: the listener speaks TLS
  std::string tlsKeyFile;
  std::uint32_t topFolders = 20;  // largest top-level folders reported per scanned root
  std::vector<std::string> scanRoots;
  std::uint32_t scanEveryMinutes = 0;  // 0: no scheduled scans

  bool operator==(const MonitoringSettings&) const = default;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("metricsListen", s.metricsListen);
    v("tokenFile", s.tokenFile);
    v("tlsCertFile", s.tlsCertFile);
    v("tlsKeyFile", s.tlsKeyFile);
    v("topFolders", s.topFolders);
    v("scanRoots", s.scanRoots);
    v("scanEveryMinutes", s.scanEveryMinutes);
  }
};

struct AppConfig {
  GeneralSettings general;
  ScanSettings scan;
  AlertSettings alert;
  EnterpriseSettings enterprise;
  std::vector<AlertRule> alertRules;
  // A key older versions do not know, and so leave alone.
  std::vector<UserCleanRule> cleanRules;
  // Outside the record below, which is also what get_config answers: the file
  // carries it only when it differs from the defaults (config_to_file_text).
  MonitoringSettings monitoring;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v("general", s.general);
    v("scan", s.scan);
    v("alert", s.alert);
    v("enterprise", s.enterprise);
    v("alertRules", s.alertRules);
    v("cleanRules", s.cleanRules);
  }
};

// config.json's text: pretty, no trailing newline.
std::string config_to_file_text(const AppConfig& config);
std::expected<AppConfig, std::string> config_from_text(std::string_view text);

}  // namespace tallowmere
