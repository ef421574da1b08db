#pragma once
// A test message to a webhook address, so that whoever sets one up can see
// that it arrives: the same client, time limits and address checks as the
// address's real messages.

#include <string>

#include "commands/router.h"
#include "config/app_config.h"
#include "util/time.h"

namespace tallowmere {

// Whose messages the address takes: an alert rule's or the report-back ones.
enum class WebhookKind { alert, report };

template <>
struct JsonEnum<WebhookKind> {
  static constexpr std::array<std::string_view, 2> names{"alert", "report"};
};

// Compact, members in ascending byte order as in the alert message; "test" is
// true and the text says in words that this is no alert.
std::string webhook_test_body(SystemTime now);

// {url, kind}: the receiver's status (0 when the client cannot tell it), or the
// error text of a failed send.
Result cmd_webhook_send_test(AppContext& app, const CommandArgs& args);

}  // namespace tallowmere
