// The page's test send to a webhook address, and the window's keys, through the router.
#include <gtest/gtest.h>

#include "commands/app_context.h"
#include "commands/router.h"
#include "commands/webhook_test.h"
#include "http_receiver.h"
#include "test_support.h"

namespace tallowmere {
namespace {

class DeskCommands : public ::testing::Test {
 protected:
  // The router is built over the app context, so commands it dispatches read and change app.state
  // and app.window_controls.
  DeskCommands() : router(app) {}

  // Sends the page's test message to url; kind defaults to "alert", "report" is also accepted, and
  // other kinds are argument errors.
  CommandReply send(const std::string& url, const char* kind = "alert") {
    return router.dispatch("webhook_send_test", dump_compact(Json{{"url", url}, {"kind", kind}}));
  }

  test::ScratchEnv env;
  AppContext app;
  Router router;
};

TEST(WebhookTestBody, SaysInWordsAndInAFieldThatItIsATest) {
  // A fixed instant of 12:00:00.250 UTC; the expected "time" field shows it written to whole
  // seconds with a Z suffix, the milliseconds dropped.
  const SystemTime noon = std::chrono::sys_days{std::chrono::year{2026} / 3 / 7} + std::chrono::hours(12) +
                          std::chrono::milliseconds(250);
  EXPECT_EQ(webhook_test_body(noon),
            R"({"app":"Tallowmere","event":"webhook_test","test":true,)"
            R"("text":"塔洛米尔 Tallowmere 测试消息：这个地址能收到消息。这不是告警。","time":"2026-03-07T12:00:00Z"})");
}

TEST_F(DeskCommands, ArrivesOnceMarkedAsATestAndAnswersTheStatus) {
  test::HttpReceiver receiver;
  for (const char* kind : {"alert", "report"}) {
    // Each send is answered with 202, and that status comes back as the reply's value, so a
    // success status other than 200 is passed through.
    receiver.respond(202);
    const auto reply = send(receiver.url(), kind);
    ASSERT_EQ(reply.status, ReplyStatus::ok) << reply.value;
    EXPECT_EQ(reply.value, 202) << kind;
  }
  const auto seen = receiver.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/hook");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    const Json body = Json::parse(request.body);
    EXPECT_EQ(body["test"], true);
    EXPECT_EQ(body["event"], "webhook_test");
  }
  // Nothing of the settings changes: the address tested need not be saved.
  EXPECT_TRUE(app.state.copy_config().alertRules.empty());
  EXPECT_TRUE(app.state.copy_config().enterprise.reportWebhookUrl.empty());
}

TEST_F(DeskCommands, FailuresAnswerTheReceiversStatusOrTheClientsText) {
  test::HttpReceiver receiver;
  receiver.respond(404);
  auto reply = send(receiver.url());
  EXPECT_EQ(reply.status, ReplyStatus::failed);
  // A receiver's error status is a failure whose value is "HTTP " followed by that status.
  EXPECT_EQ(reply.value, "HTTP 404");

  // Nothing listens on port 1: the client's own description, never a success.
  reply = send("http://127.0.0.1:1/hook");
  EXPECT_EQ(reply.status, ReplyStatus::failed);
  ASSERT_TRUE(reply.value.is_string());
  EXPECT_FALSE(reply.value.get<std::string>().empty());

  // The address checks of the real sends: no scheme guessing, web addresses only.
  const std::string url = receiver.url();
  // The receiver's address without its scheme, an ftp address and a file address are each refused
  // before any request is made; the count of 1 below is the 404 request alone.
  for (const std::string& refused : {url.substr(url.find("//") + 2), std::string("ftp://127.0.0.1/x"),
                                     std::string("file:///etc/passwd")}) {
    reply = send(refused);
    EXPECT_EQ(reply.status, ReplyStatus::failed) << refused;
  }
  EXPECT_EQ(receiver.requests().size(), 1u);

  reply = send("");
  EXPECT_EQ(reply.status, ReplyStatus::failed);
  // An empty address fails with its own message rather than the client's text.
  EXPECT_EQ(reply.value, "未填写 webhook 地址");
  // An unknown kind is an argument error, not a send failure.
  EXPECT_EQ(send(url, "chat").status, ReplyStatus::invalid_args);
}

TEST_F(DeskCommands, WindowKeysAreRefusedWhereNoWindowIs) {
  // With no window_controls set, both window commands fail with the no-window text.
  for (const char* command : {"window_quit", "window_close"}) {
    const auto reply = router.dispatch(command, "{}");
    EXPECT_EQ(reply.status, ReplyStatus::failed) << command;
    EXPECT_EQ(reply.value, "没有桌面窗口") << command;
  }
  int quits = 0, closes = 0;
  // The first callback answers window_quit and the second window_close; each command runs its own
  // callback once.
  app.window_controls = {[&] { ++quits; }, [&] { ++closes; }};
  EXPECT_EQ(router.dispatch("window_quit", "{}").status, ReplyStatus::ok);
  EXPECT_EQ(router.dispatch("window_close", "{}").status, ReplyStatus::ok);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace tallowmere
