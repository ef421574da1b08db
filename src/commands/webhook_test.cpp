#include "commands/webhook_test.h"

#include <chrono>

#include "alert/evaluate.h"
#include "commands/report_commands.h"
#include "platform/http_client.h"

namespace tallowmere {

std::string webhook_test_body(SystemTime now) {
  Json body = Json::object();
  body["app"] = "Tallowmere";
  body["event"] = "webhook_test";
  body["test"] = true;
  body["text"] = "塔洛米尔 Tallowmere 测试消息：这个地址能收到消息。这不是告警。";
  body["time"] = rfc3339_utc(std::chrono::floor<std::chrono::seconds>(now));
  return dump_compact(body);
}

Result cmd_webhook_send_test(AppContext&, const CommandArgs& args) {
  const auto url = args.required<std::string>("url");
  const auto kind = args.required<WebhookKind>("kind");
  if (url.empty()) return std::unexpected(std::string("未填写 webhook 地址"));
  const HttpPostLimits& limits = kind == WebhookKind::alert ? kAlertPostLimits : kReportPostLimits;
  auto sent = http_post_json(url, webhook_test_body(std::chrono::system_clock::now()), limits);
  if (!sent) return std::unexpected(sent.error());
  return Json(*sent);
}

}  // namespace tallowmere
