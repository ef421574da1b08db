// `tallowmere serve --metrics` as an administrator runs it, scraped by a real
// Prometheus (Debian's) and checked by promtool.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "test_support.h"
#include "util/json.h"
#include "util/path.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;

bool on_path(const std::string& program) { return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0; }

// Standard output of a shell command, and its exit status.
std::pair<std::string, int> run_shell(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  std::string out;
  char buffer[4096];
  while (const auto n = std::fread(buffer, 1, sizeof(buffer), pipe)) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

std::string url_encoded(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '_' || c == '-' || c == '.')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

struct Serve {
  std::unique_ptr<test::ChildProcess> child;
  std::vector<std::string> lines;  // what it printed at start
  std::uint16_t metrics_port = 0;
};

Serve start_serve(const std::vector<std::string>& extra) {
  std::vector<std::string> argv{TALLOWMERE_BINARY, "serve", "--port", "0", "--no-open"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  Serve serve;
  serve.child = std::make_unique<test::ChildProcess>(argv);
  while (auto line = serve.child->read_line(10s)) {
    serve.lines.push_back(*line);
    std::smatch match;
    if (std::regex_match(*line, match, std::regex(R"(Tallowmere metrics: http://127\.0\.0\.1:(\d+)/metrics)"))) {
      serve.metrics_port = static_cast<std::uint16_t>(std::stoi(match[1]));
      break;
    }
  }
  return serve;
}

test::HttpResponse scrape(std::uint16_t port, const std::string& token) {
  return test::http_request(port, "GET", "/metrics", {{"Authorization", "Bearer " + token}});
}

// Waits until a scrape shows `needle`; the text of the last scrape.
std::string scrape_until(std::uint16_t port, const std::string& token, const std::string& needle) {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text = scrape(port, token).body;
    if (text.find(needle) != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  return text;
}

// The value Prometheus holds for `query` (one series), once it has scraped it.
std::optional<std::string> query_prometheus(std::uint16_t port, const std::string& query) {
  for (int i = 0; i < 300; ++i) {
    test::HttpResponse reply;
    try {
      reply = test::http_request(port, "GET", "/api/v1/query?query=" + url_encoded(query));
    } catch (const std::runtime_error&) {  // Prometheus is not listening yet
    }
    if (reply.status == 200) {
      const auto json = Json::parse(reply.body, nullptr, false);
      if (json.is_object() && json["data"]["result"].is_array() && json["data"]["result"].size() == 1)
        return json["data"]["result"][0]["value"][1].get<std::string>();
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

class MetricsServe : public ::testing::Test {
 protected:
  test::ScratchEnv env;
};

TEST_F(MetricsServe, PrometheusScrapesAScannedFixture) {
  if (!on_path("prometheus") || !on_path("promtool")) GTEST_SKIP() << "Debian's prometheus is not installed";
  const auto fixture = utf8_from_path(env.root() / "fixture");
  const auto counts = test::make_tree(fixture, 9, 4);

  auto serve = start_serve({"--metrics", "127.0.0.1:0", "--scan-every", "1h", "--drive", fixture});
  ASSERT_NE(serve.metrics_port, 0) << ::testing::PrintToString(serve.lines);
  const auto token_file = env.data_dir() / "metrics-token";
  EXPECT_NE(std::find(serve.lines.begin(), serve.lines.end(), "Tallowmere metrics token file: " + token_file.string()),
            serve.lines.end());
  EXPECT_TRUE(test::private_to_user(token_file));
  const auto token = test::read_text(token_file);
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;

  // The scheduled scan's figures appear without anyone opening the page.
  const auto text = scrape_until(serve.metrics_port, token, "tallowmere_root_files{root=\"" + fixture + "\"}");
  EXPECT_NE(text.find("tallowmere_root_files{root=\"" + fixture + "\"} " + std::to_string(counts.files) + "\n"),
            std::string::npos) << text;

  // promtool takes the endpoint's text as it is.
  const auto saved = env.root() / "metrics.txt";
  test::write_text(saved, text);
  const auto [lint, lint_status] = run_shell("promtool check metrics < '" + saved.string() + "' 2>&1");
  EXPECT_EQ(lint_status, 0) << lint;

  // A real Prometheus scrapes it with the token from the file.
  const auto prometheus_port = free_port();
  const auto config = env.root() / "prometheus.yml";
  test::write_text(config, "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                           "scrape_configs:\n  - job_name: tallowmere\n    authorization:\n      credentials_file: " +
                               token_file.string() + "\n    static_configs:\n      - targets: ['127.0.0.1:" +
                               std::to_string(serve.metrics_port) + "']\n");
  test::ChildProcess prometheus({"/bin/sh", "-c",
                                 "exec prometheus --config.file='" + config.string() + "' --storage.tsdb.path='" +
                                     (env.root() / "tsdb").string() + "' --web.listen-address=127.0.0.1:" +
                                     std::to_string(prometheus_port) + " 2>'" + (env.root() / "prometheus.log").string() +
                                     "'"});
  // Disk usage comes from the scan's own figure; until scans measure allocated
  // blocks it is the sum of the file lengths, which make_tree counted.
  // The fixture's own totals exactly as du gives them, in both measures.
  for (const auto& [metric, du] : {std::pair{"tallowmere_root_disk_bytes", "du -sxB1"}, {"tallowmere_root_apparent_bytes", "du -sxb"}}) {
    const auto [out, status] = run_shell(std::string(du) + " '" + fixture + "' | cut -f1");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(query_prometheus(prometheus_port, std::string(metric) + "{root=\"" + fixture + "\"}"),
              std::to_string(std::stoull(out)))
        << metric << "\n" << test::read_text(env.root() / "prometheus.log");
  }

  // The fixture's volume as df reports it: its "Used" column.
  const auto [df, df_status] = run_shell("df -B1 --output=used '" + fixture + "' | tail -1");
  ASSERT_EQ(df_status, 0);
  const auto used = query_prometheus(prometheus_port, "tallowmere_volume_used_bytes{mountpoint=\"" + fixture + "\"}");
  ASSERT_TRUE(used);
  // Other programs write to the same volume meanwhile: a little slack, not a different figure.
  const auto reported = std::stoull(*used);
  const auto expected = std::stoull(df);
  EXPECT_LT(reported > expected ? reported - expected : expected - reported, 64ull << 20) << reported << " vs " << expected;

  serve.child->send_signal(SIGTERM);
  EXPECT_EQ(serve.child->wait(10s), 0);
}

TEST_F(MetricsServe, RefusesAllButTheTokensHolderAndPrintsTheTokenFileOnce) {
  auto serve = start_serve({"--metrics", "127.0.0.1:0"});
  ASSERT_NE(serve.metrics_port, 0);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(serve.lines.front(), match,
                               std::regex(R"(Tallowmere UI: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))")));
  const std::string page_token = match[2];
  const auto token = test::read_text(env.data_dir() / "metrics-token");
  const auto port = serve.metrics_port;

  EXPECT_EQ(scrape(port, token).status, 200);
  EXPECT_EQ(test::http_request(port, "GET", "/metrics").status, 401);
  EXPECT_EQ(scrape(port, std::string(64, '0')).status, 401);
  EXPECT_EQ(scrape(port, page_token).status, 401);
  EXPECT_EQ(test::http_request(port, "GET", "/metrics", {{"X-Tallowmere-Token", page_token}}).status, 401);
  for (const char* target : {"/", "/?token=x", "/ipc/events", "/index.html"}) {
    EXPECT_EQ(test::http_request(port, "GET", target, {{"Authorization", "Bearer " + token}}).status, 404) << target;
    EXPECT_EQ(test::http_request(port, "GET", target).status, 401) << target;
  }
  auto command = test::http_request(port, "POST", "/ipc/invoke/get_config",
                                    {{"Authorization", "Bearer " + token}, {"X-Tallowmere-Token", page_token}});
  EXPECT_EQ(command.status, 404);
  EXPECT_EQ(command.body.find("alertRules"), std::string::npos);
  serve.child->send_signal(SIGTERM);
  EXPECT_EQ(serve.child->wait(10s), 0);

  // The next start reads the same file and does not print its path again.
  auto again = start_serve({"--metrics", "127.0.0.1:0"});
  ASSERT_NE(again.metrics_port, 0);
  EXPECT_EQ(again.lines.size(), 2u) << ::testing::PrintToString(again.lines);
  EXPECT_EQ(scrape(again.metrics_port, token).status, 200);
}

TEST_F(MetricsServe, ABroaderAddressWithoutATokenFileDoesNotStart) {
  for (const char* address : {"0.0.0.0:0", "[::]:0"}) {
    test::ChildProcess child({TALLOWMERE_BINARY, "serve", "--port", "0", "--no-open", "--metrics", address});
    EXPECT_EQ(child.read_line(10s), std::nullopt) << address;  // nothing is served, not even the page
    EXPECT_EQ(child.wait(10s), 1) << address;
    EXPECT_FALSE(std::filesystem::exists(env.data_dir() / "metrics-token")) << address;
  }
  // A token file someone made lets it listen there.
  test::write_text(env.data_dir() / "metrics-token", "chosen-secret\n");
  std::filesystem::permissions(env.data_dir() / "metrics-token", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  test::ChildProcess child({TALLOWMERE_BINARY, "serve", "--port", "0", "--no-open", "--metrics", "0.0.0.0:0"});
  auto first = child.read_line(10s);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("Tallowmere UI: ")) << *first;
  auto second = child.read_line(10s);
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::regex_match(*second, std::regex(R"(Tallowmere metrics: http://0\.0\.0\.0:\d+/metrics)"))) << *second;
  child.send_signal(SIGTERM);
  EXPECT_EQ(child.wait(10s), 0);

  // A token file others may read is refused, even on this machine.
  std::filesystem::permissions(env.data_dir() / "metrics-token", std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  test::ChildProcess loose({TALLOWMERE_BINARY, "serve", "--port", "0", "--no-open", "--metrics", "127.0.0.1:0"});
  EXPECT_EQ(loose.read_line(10s), std::nullopt);
  EXPECT_EQ(loose.wait(10s), 1);
}

}  // namespace
}  // namespace tallowmere
