#include "alert/armed_table.h"

namespace tallowmere {

bool ArmedTable::armed(const std::string& rule_id) {
  std::lock_guard lock(mutex_);
  return states_.try_emplace(rule_id, true).first->second;
}

void ArmedTable::set(const std::string& rule_id, bool armed) {
  std::lock_guard lock(mutex_);
  states_[rule_id] = armed;
  if (armed) noticed_.erase(rule_id);
}

bool ArmedTable::first_notice(const std::string& rule_id) {
  std::lock_guard lock(mutex_);
  return noticed_.insert(rule_id).second;
}

std::optional<bool> ArmedTable::find(const std::string& rule_id) const {
  std::lock_guard lock(mutex_);
  const auto it = states_.find(rule_id);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

ArmedTable& alert_armed() {
  static ArmedTable table;
  return table;
}

}  // namespace tallowmere
