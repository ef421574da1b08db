// Webhook posts against a real receiver on 127.0.0.1.
#include <gtest/gtest.h>

#include "http_receiver.h"
#include "platform/http_client.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

TEST(HttpPost, SendsJsonAndTakesStatusesBelow400AsSuccess) {
  test::HttpReceiver receiver;
  for (int status : {200, 204, 302 /* without a location: nothing to follow */, 399}) {
    receiver.respond(status);
    const auto sent = http_post_json(receiver.url(), R"({"a":1})");
    ASSERT_TRUE(sent) << status;
    // Wine's client cannot tell the status of a redirect without a location.
    if (*sent != 0 || status != 302) {
      EXPECT_EQ(*sent, status);
    }
  }
  auto seen = receiver.requests();
  // One request per status, since each post is one connection; the method, target, header and body
  // are checked on the first.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/hook");
  EXPECT_EQ(seen[0].headers["content-type"], "application/json");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
}

TEST(HttpPost, StatusesFrom400AreFailuresNamedByTheirCode) {
  test::HttpReceiver receiver;
  for (int status : {400, 404, 500, 503}) {
    receiver.respond(status);
    auto sent = http_post_json(receiver.url(), "{}");
    ASSERT_FALSE(sent);
    // The error names the code, e.g. "HTTP 404".
    EXPECT_EQ(sent.error(), "HTTP " + std::to_string(status));
  }
}

TEST(HttpPost, FollowsUpToFiveRedirects) {
  test::HttpReceiver target;
  test::HttpReceiver hop;
  // A 307 keeps the method and the body, which the checks on the target's request confirm.
  hop.respond(307, target.url("/final"));
  ASSERT_TRUE(http_post_json(hop.url(), R"({"x":2})"));
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_EQ(target.requests()[0].target, "/final");
  EXPECT_EQ(target.requests()[0].body, R"({"x":2})");

  // A receiver that always redirects to itself: the sixth redirect is refused.
  test::HttpReceiver loop;
  loop.respond(307, loop.url());
  auto sent = http_post_json(loop.url(), "{}");
  ASSERT_FALSE(sent);
  // Six requests: the first post plus five followed redirects; the next one is refused, and
  // "edirect" matches "redirect" or "Redirect".
  EXPECT_EQ(loop.requests().size(), 6u);
  EXPECT_NE(sent.error().find("edirect"), std::string::npos) << sent.error();
}

TEST(HttpPost, OtherFailuresCarryTheClientsText) {
  test::HttpReceiver slow;
  slow.delay(2s);
  // A 300 ms total limit against a 2 s delay in the answer.
  auto timed_out = http_post_json(slow.url(), "{}", {.total = 300ms});
  ASSERT_FALSE(timed_out);
  EXPECT_NE(timed_out.error().find("timed out"), std::string::npos) << timed_out.error();

  // Each must fail with some error text; the exact text is left to the client.
  for (const char* url : {"", "not a url", "http://127.0.0.1:1/hook", "file:///etc/passwd", "ftp://127.0.0.1/x"}) {
    auto sent = http_post_json(url, "{}");
    ASSERT_FALSE(sent) << url;
    EXPECT_FALSE(sent.error().empty()) << url;
  }
}

TEST(HttpPost, AddressesWithoutAnExplicitWebSchemeReachNoOne) {
  test::HttpReceiver receiver;
  const std::string full = receiver.url();
  const std::string bare = full.substr(full.find("//") + 2);  // "127.0.0.1:PORT/hook"
  // No scheme, one slash, three slashes and no scheme before "//": each is refused with the same
  // prefix before any connection, as the empty request list below shows.
  for (const std::string& url : {bare, "http:/" + bare, "http:///" + bare, "//" + bare}) {
    auto sent = http_post_json(url, "{}");
    ASSERT_FALSE(sent) << url;
    EXPECT_TRUE(sent.error().starts_with("not an http or https address with a host: ")) << sent.error();
  }
  EXPECT_TRUE(receiver.requests().empty());
}

TEST(HttpPost, RedirectsLeaveTheWebNever) {
  test::HttpReceiver hop;
  // A redirect to a file address must fail rather than be followed.
  hop.respond(307, "file:///etc/passwd");
  EXPECT_FALSE(http_post_json(hop.url(), "{}"));
}

}  // namespace
}  // namespace tallowmere
