// The metrics: their text for a scraper, the figures they come from, and who may read them.
#include <gtest/gtest.h>

#include "alert/armed_table.h"
#include "app/metrics/access.h"
#include "app/metrics/collect.h"
#include "app/metrics/exposition.h"
#include "app/metrics/figures.h"
#include "app/metrics/listener.h"
#include "scan/tree.h"

namespace tallowmere::metrics {
namespace {

// The Prometheus text prints an info family with the gauge type. It escapes backslash and newline
// in help text, and backslash, quote and newline in label values. It prints the full 64-bit
// maximum 18446744073709551615 as an integer, a sample with no labels as the bare name, and leaves
// out a family with no samples entirely.
TEST(MetricsText, BothFormatsWithTypesHelpAndEscapedLabels) {
  // Each family holds a name, help, type and samples; each sample pairs a list of label name/value
  // pairs with either an integer or a double value.
  const std::vector<MetricFamily> families{
      {"tallowmere_build_info", "The build.", MetricType::info, {{{{"version", "1.2"}}, std::uint64_t{1}}}},
      {"tallowmere_x_bytes", "Back\\slash and\nline.", MetricType::gauge,
       {{{{"root", "C:\\a \"b\"\nc"}, {"folder", "/x"}}, std::uint64_t{18446744073709551615u}}, {{}, 0.25}}},
      {"tallowmere_empty", "Left out.", MetricType::gauge, {}},
      {"tallowmere_scans_total", "Scans.", MetricType::counter, {{{}, std::uint64_t{3}}}},
  };
  // Worked escaping: the label value C:\a "b" followed by a newline and c comes out as C:\\a
  // \"b\"\nc between quotes. The order of labels and of samples within a family is kept as given.
  EXPECT_EQ(render(families, ExpositionFormat::prometheus),
            "# HELP tallowmere_build_info The build.\n"
            "# TYPE tallowmere_build_info gauge\n"
            "tallowmere_build_info{version=\"1.2\"} 1\n"
            "# HELP tallowmere_x_bytes Back\\\\slash and\\nline.\n"
            "# TYPE tallowmere_x_bytes gauge\n"
            "tallowmere_x_bytes{root=\"C:\\\\a \\\"b\\\"\\nc\",folder=\"/x\"} 18446744073709551615\n"
            "tallowmere_x_bytes 0.25\n"
            "# HELP tallowmere_scans_total Scans.\n"
            "# TYPE tallowmere_scans_total counter\n"
            "tallowmere_scans_total 3\n");
  // OpenMetrics names counter and info families without the sample's suffix and ends with EOF.
  EXPECT_EQ(render({families[0], families[3]}, ExpositionFormat::openmetrics),
            "# HELP tallowmere_build The build.\n"
            "# TYPE tallowmere_build info\n"
            "tallowmere_build_info{version=\"1.2\"} 1\n"
            "# HELP tallowmere_scans Scans.\n"
            "# TYPE tallowmere_scans counter\n"
            "tallowmere_scans_total 3\n"
            "# EOF\n");
}

// The format is chosen by quality weights. An empty header or one offering only plain text and a
// wildcard gives Prometheus text. OpenMetrics listed with no q, so weight 1 above the 0.5 of plain
// text, wins.
TEST(MetricsText, FormatFollowsTheAcceptHeader) {
  const std::vector<std::pair<std::string, ExpositionFormat>> cases{
      {"", ExpositionFormat::prometheus},
      {"text/plain;version=0.0.4;q=0.5,*/*;q=0.1", ExpositionFormat::prometheus},
      {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
       "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
       ExpositionFormat::openmetrics},
  };
  // The header is streamed on failure so the failing case is named.
  for (const auto& [accept, format] : cases) EXPECT_EQ(format_for_accept(accept), format) << accept;
}

// same_secret must match the whole value. A prefix, a longer string or an empty string fails, and
// a given value of "ab" plus a NUL byte (length 3) does not equal "ab", so lengths are compared
// rather than C strings.
TEST(MetricsAccess, SecretsCompareWhole) {
  struct Case {
    std::string given, expected;
    bool same;
  };
  for (const auto& c : std::vector<Case>{{"abc", "abc", true},
                                         {"abd", "abc", false},
                                         {"ab", "abc", false},
                                         {"abcd", "abc", false},
                                         {"", "abc", false},
                                         {std::string("ab\0", 3), "ab", false}})
    EXPECT_EQ(same_secret(c.given, c.expected), c.same) << c.given << " vs " << c.expected;
}

// The scheme matches in any letter case. Extra spaces before the token and trailing spaces are
// dropped. A missing token, a missing separating space or any scheme other than Bearer yields no
// token.
TEST(MetricsAccess, OnlyABearerHeaderCarriesTheToken) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"Bearer t0k", "t0k"},        {"bearer t0k", "t0k"}, {"BEARER  t0k ", "t0k"}, {"Bearer", std::nullopt},
      {"Bearer ", std::nullopt},    {"Basic dTpw", std::nullopt}, {"Bearert0k", std::nullopt}, {"", std::nullopt},
      {"t0k", std::nullopt},
  };
  for (const auto& [header, token] : cases) {
    const auto found = bearer_token(header);
    // found is turned into std::optional<std::string> so it compares against the expected value
    // and prints on failure.
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, token) << header;
  }
}

TEST(MetricsListen, AddressesAndWhetherTheyStayOnThisMachine) {
  struct Case {
    std::string text, address;
    std::uint16_t port;
    bool loopback;
  };
  for (const auto& c : std::vector<Case>{{"127.0.0.1:9184", "127.0.0.1", 9184, true},
                                         {"localhost:0", "127.0.0.1", 0, true},
                                         {"127.1.2.3:80", "127.1.2.3", 80, true},
                                         {"[::1]:9184", "::1", 9184, true},
                                         {"0.0.0.0:9184", "0.0.0.0", 9184, false},
                                         {"192.168.1.5:65535", "192.168.1.5", 65535, false},
                                         {"[::]:1", "::", 1, false}}) {
    auto parsed = parse_listen_address(c.text);
    // ASSERT rather than EXPECT, because the lines below dereference parsed and must not run when
    // parsing failed; parsed.error() explains the refusal.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->address, c.address) << c.text;
    EXPECT_EQ(parsed->port, c.port) << c.text;
    EXPECT_EQ(parsed->loopback, c.loopback) << c.text;
  }
  // Refused inputs: empty text, a missing host or port, ports above 65535 or negative, trailing
  // non-digits, any hostname other than localhost, an unbracketed IPv6 address, and a port too
  // long to fit any integer.
  for (const char* bad : {"", "9184", ":9184", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:-1", "127.0.0.1:9x",
                          "example.org:9184", "::1:9184", "127.0.0.1:99999999999"})
    EXPECT_FALSE(parse_listen_address(bad)) << bad;
}

// Root "/r" with three top-level folders and a file of 7 bytes; lengths a: 50,
// b: 300, c: 300, while each file takes one 4 KiB block on the disk (a: 4096,
// b: 4096, c: 8192).
ScanResult small_scan() {
  EntryList list;
  // Entry 5 is its own parent and has no name, so it becomes the root /r; the folder count of 4
  // expected below includes it.
  list.add(5, 5, 0, 0, true, "");
  list.add(6, 5, 0, 0, true, "a");
  list.add(7, 5, 0, 0, true, "b");
  // f sits directly under the root, so its 7 and 4096 bytes count in the root totals but in no
  // top-level folder.
  list.add(8, 5, 7, 4096, false, "f");
  list.add(9, 5, 0, 0, true, "c");
  list.add(10, 6, 50, 4096, false, "x");
  list.add(11, 7, 300, 4096, false, "y");
  // c holds two files, 100 + 200 = 300 bytes long, each taking a block, hence its 8192 disk bytes.
  list.add(12, 9, 100, 4096, false, "z");
  list.add(13, 9, 200, 4096, false, "w");
  return build_scan_tree(std::move(list), "/r", "walk", {1000, 400});
}

// Totals are summed over every file: apparent 7 + 50 + 300 + 100 + 200 = 657 and disk 5 × 4096 =
// 20480.
TEST(MetricsFigures, RootTotalsAndItsLargestTopLevelFolders) {
  const auto result = small_scan();
  // 2 is how many top-level folders to keep, and 1.5 and the last argument pass through as
  // duration and end time.
  const auto figures = root_figures_of(result, 2, 1.5, 1700000000.25);
  EXPECT_EQ(figures.root, "/r");
  EXPECT_EQ(figures.apparent_bytes, 657u);
  EXPECT_EQ(figures.disk_bytes, 5u * 4096);
  EXPECT_EQ(figures.files, 5u);
  EXPECT_EQ(figures.folders, 4u);
  EXPECT_EQ(figures.duration_seconds, 1.5);
  EXPECT_EQ(figures.end_time_seconds, 1700000000.25);
  // By disk usage, cut to N; equal sizes keep listing order.
  ASSERT_EQ(figures.largest_folders.size(), 2u);
  // c leads with 8192. a and b tie at 4096, a comes first in the listing, and b is cut by the
  // limit of 2.
  EXPECT_EQ(figures.largest_folders[0].path, "/r/c");
  EXPECT_EQ(figures.largest_folders[0].bytes, 8192u);
  EXPECT_EQ(figures.largest_folders[1].path, "/r/a");
  // A limit of 0 keeps none; a limit above the count keeps all three folders but never the file f.
  EXPECT_EQ(root_figures_of(result, 0, 0, 0).largest_folders.size(), 0u);
  EXPECT_EQ(root_figures_of(result, 20, 0, 0).largest_folders.size(), 3u);
}

// Clean-scan bytes are summed per ruleId (thumbs 10 + 7 = 17). Items without a ruleId, or that are
// not objects, are skipped. Each clean scan replaces the previous figures rather than adding to
// them.
TEST(MetricsFigures, EventsKeepTheLastOfEachAndABoundedSetOfRoots) {
  ObservedFigures figures;
  figures.record_clean_scan(Json::parse(R"({"items":[{"ruleId":"thumbs","size":10},{"ruleId":"win-temp","size":5},
      {"ruleId":"thumbs","size":7},{"size":99},"junk"],"totalBytes":22})"));
  EXPECT_EQ(figures.clean_rule_bytes(), (std::map<std::string, std::uint64_t>{{"thumbs", 17}, {"win-temp", 5}}));
  figures.record_clean_scan(Json::parse(R"({"items":[],"totalBytes":0})"));
  EXPECT_TRUE(figures.clean_rule_bytes().empty());  // the last clean scan found nothing

  // The duplicate figure stays unset until a duplicate result is recorded, then takes its
  // reclaimableBytes.
  EXPECT_FALSE(figures.duplicate_reclaimable_bytes());
  figures.record_duplicates(Json::parse(R"({"groups":[],"reclaimableBytes":4096,"scannedFiles":2,"scannedBytes":8192})"));
  EXPECT_EQ(figures.duplicate_reclaimable_bytes(), 4096u);

  // One more distinct root than the limit is recorded, then /root5 again with a later end time.
  // The set stays at kMaxRoots, /root0 (first recorded and earliest ending) is the one dropped,
  // and every record_scan call, the repeat included, adds to scans_completed.
  for (std::size_t i = 0; i <= ObservedFigures::kMaxRoots; ++i) {
    RootFigures root;
    root.root = "/root" + std::to_string(i);
    root.end_time_seconds = 1000.0 + static_cast<double>(i);
    figures.record_scan(root);
  }
  RootFigures again;
  again.root = "/root5";
  again.end_time_seconds = 5000;
  figures.record_scan(again);
  const auto roots = figures.roots();
  EXPECT_EQ(roots.size(), ObservedFigures::kMaxRoots);
  EXPECT_EQ(figures.scans_completed(), ObservedFigures::kMaxRoots + 2);
  for (const auto& root : roots) EXPECT_NE(root.root, "/root0") << "the oldest root stays";
}

// The drive at /dev/sdz, whose size and free figures are 0, yields no volume lines. For the other
// drive, used bytes are derived as 1000 − 400 = 600.
TEST(MetricsFamilies, VolumesRootsRulesAndAlertStates) {
  ScrapeInputs inputs;
  // A mount point the system cannot measure: its figures come from the drive list as given.
  inputs.drives = {{"/nowhere-mounted", 3, 1000, 400, false, ""}, {"/dev/sdz", 3, 0, 0, false, ""}};
  // A limit of 1 keeps only /r/c; 2 and 3 become the duration and end time shown below.
  inputs.roots = {root_figures_of(small_scan(), 1, 2, 3)};
  inputs.clean_rule_bytes = {{"thumbs", 17}};
  inputs.duplicate_reclaimable_bytes = 4096;
  inputs.scans_completed = 1;
  // The third field appears divided by 100, so 90 becomes threshold ratio 0.9. The rule whose last
  // field is false yields no lines.
  inputs.alert_rules = {{"fired", "/", 50, "http://x", true}, {"armed", "/", 90, "http://x", true},
                        {"off", "/", 10, "http://x", false}};
  ArmedTable armed;
  // A rule recorded in the table as false reports firing 1, while a rule with no entry reports 0.
  armed.set("fired", false);
  const auto text = render(metric_families(inputs, armed), ExpositionFormat::prometheus);
  // TALLOWMERE_VERSION is spliced into the string literal, so the build_info line must carry that
  // exact version.
  for (const char* line : {"tallowmere_build_info{version=\"" TALLOWMERE_VERSION "\"} 1\n",
                           "tallowmere_volume_size_bytes{mountpoint=\"/nowhere-mounted\"} 1000\n",
                           "tallowmere_volume_used_bytes{mountpoint=\"/nowhere-mounted\"} 600\n",
                           "tallowmere_volume_available_bytes{mountpoint=\"/nowhere-mounted\"} 400\n",
                           "tallowmere_root_disk_bytes{root=\"/r\"} 20480\n",
                           "tallowmere_root_apparent_bytes{root=\"/r\"} 657\n",
                           "tallowmere_root_files{root=\"/r\"} 5\n",
                           "tallowmere_root_folders{root=\"/r\"} 4\n",
                           "tallowmere_root_scan_duration_seconds{root=\"/r\"} 2\n",
                           "tallowmere_root_scan_end_time_seconds{root=\"/r\"} 3\n",
                           "tallowmere_folder_disk_bytes{root=\"/r\",folder=\"/r/c\"} 8192\n",
                           "tallowmere_root_unreadable{root=\"/r\"} 0\n",
                           "tallowmere_clean_rule_bytes{rule=\"thumbs\"} 17\n",
                           "tallowmere_duplicates_reclaimable_bytes 4096\n",
                           "tallowmere_alert_rule_firing{rule=\"fired\",mountpoint=\"/\"} 1\n",
                           "tallowmere_alert_rule_firing{rule=\"armed\",mountpoint=\"/\"} 0\n",
                           "tallowmere_alert_rule_threshold_ratio{rule=\"armed\",mountpoint=\"/\"} 0.9\n",
                           "tallowmere_scans_total 1\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  // Unmeasurable volumes, disabled rules and folders beyond the N largest are left out, not shown as 0.
  for (const char* absent : {"/dev/sdz", "rule=\"off\"", "folder=\"/r/b\""})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

}  // namespace
}  // namespace tallowmere::metrics
