// Web addresses from outside: what the webhook client and the link guard accept.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/link_guard.h"
#include "platform/url.h"

namespace tallowmere {
namespace {

using namespace std::string_literals;

TEST(WebAddress, TakesAbsoluteHttpAndHttpsWithAHost) {
  struct Case {
    std::string text;
    std::string scheme, host, url;
    bool user_info;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/hook", "http", "127.0.0.1", "http://127.0.0.1:8080/hook", false},
      {"https://hooks.example/a?b=c#d", "https", "hooks.example", "https://hooks.example/a?b=c#d", false},
      {"HTTPS://Hooks.Example", "https", "Hooks.Example", "https://Hooks.Example/", false},
      {"https://[::1]:9/x", "https", "[::1]", "https://[::1]:9/x", false},
      {"https://bot:secret@hooks.example/x", "https", "hooks.example", "https://bot:secret@hooks.example/x", true},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_web_address(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->scheme, c.scheme) << c.text;
    EXPECT_EQ(parsed->host, c.host) << c.text;
    EXPECT_EQ(parsed->url, c.url) << c.text;
    EXPECT_EQ(parsed->has_user_info, c.user_info) << c.text;
  }
}

TEST(WebAddress, RefusesWhatIsNotAnAbsoluteWebAddress) {
  const std::string refused[] = {
      "",
      "127.0.0.1:8080/hook",  // no scheme: libcurl's easy interface would guess http
      "localhost/hook",
      "//hooks.example/x",
      "/hook",
      "http:/hooks.example/x",  // the parser would add the missing slash
      "http:///hooks.example/x",
      "http:hooks.example",
      "http://",
      "http://:80/x",
      "http://user@/x",
      "file:///etc/passwd",
      "ftp://hooks.example/x",
      "gopher://hooks.example/",
      "dict://hooks.example/",
      "https://hooks.example:99999/",
      "https://hooks.example:port/",
      "https://hooks example/",
      "https://hooks.example/a b",
      "https://hooks.example/\tx",
      "https://hooks.example/\nx",
      "https://hooks.example\0.evil.example/"s,
  };
  for (const auto& text : refused) {
    const auto parsed = parse_web_address(text);
    EXPECT_FALSE(parsed) << text << " parsed as " << (parsed ? parsed->url : "");
    if (!parsed) {
      EXPECT_TRUE(parsed.error().starts_with("not an http or https address with a host: ")) << parsed.error();
    }
  }
}

// The plain cases (scheme, www, port, other hosts) are in the command tests; these are the ones a
// reader of the text alone gets wrong.
TEST(LinkGuard, OfficialHostOverHttpsWithoutUserInformation) {
  const std::string host(kOfficialHost);
  const std::pair<std::string, bool> cases[] = {
      {"https://" + host + "?q=@evil.example", true},  // an '@' in the query names no user
      {"https://" + host + "#@evil.example", true},
      {"https://" + host + ":pw@evil.example/", false},
      {"https://" + host + ":443@evil.example/", false},
      {"https://" + host + ":@evil.example/", false},
      {"https://" + host + "@" + host + "/", false},
      {"https://" + host + ":pw@" + host + "/", false},
      {"https://" + host + ";login@evil.example/", false},
      {"https://" + host + "\\@evil.example/", false},
      {"https://evil.example\\@" + host + "/", false},
      {"https://" + host + "%2F@evil.example/", false},
      {"https://" + host + ":evil.example/", false},
      {"https://" + host + ":99999/", false},
      {"https://" + host + "./", false},
      {fmt::format("https://%{:02X}{}", host[0], host.substr(1)), false},  // the host's first letter encoded
      {"https://" + host + "\t@evil.example/", false},
      {"https://" + host + "/ @evil.example", false},
      {"https://" + host + "\0@evil.example/"s, false},
      {"https:///" + host + "/", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(is_official_url(url), ok) << url;
}

}  // namespace
}  // namespace tallowmere
