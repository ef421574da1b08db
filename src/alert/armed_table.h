#pragma once
// Which alert rules may fire: a rule that fired stays quiet until its drive has
// dropped well below the threshold. Kept in memory only, keyed by rule id.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tallowmere {

class ArmedTable {
 public:
  // The rule's state; a rule seen for the first time is entered as armed.
  bool armed(const std::string& rule_id);
  void set(const std::string& rule_id, bool armed);
  // Without entering the rule: nullopt when it was never evaluated.
  std::optional<bool> find(const std::string& rule_id) const;
  // True the first time it is asked while the rule is armed: a webhook that
  // fails keeps the rule armed and is tried again, but the desk hears of it once.
  // Setting the rule armed again lets the next firing be shown.
  bool first_notice(const std::string& rule_id);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, bool> states_;
  std::set<std::string> noticed_;
};

// The program's one table; entries of deleted rules stay until the process ends.
ArmedTable& alert_armed();

}  // namespace tallowmere
