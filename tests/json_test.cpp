/*
 * Checks the JSON layer end to end. It covers strict parsing with line and column in every error,
 * a position tree parallel to the parsed value, decoding into AppConfig and History with field
 * paths in errors, defaults and skipped keys, and the compact and pretty writers. The round trip
 * at the end feeds the writer's output back through the decoder and compares the rewritten text.
 */
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "history/history.h"
#include "util/json.h"

namespace tallowmere {
namespace {

struct ParseErrorCase {
  const char* name;
  std::string text;
  const char* message_part;
  const char* position;
};

// Columns are 1-based and point at the offending character. "{} {}" fails at column 4, the second
// brace. The bad byte in "{\"a\": \"\xff\"}" is column 8. An empty text reports column 0, having
// no character at all. With 600 brackets the error lands on the 513th, the first past the 512
// limit.
TEST(JsonParse, RejectsWhatStrictJsonForbids) {
  const ParseErrorCase cases[] = {
      {"duplicate key", "{\n  \"a\": 1,\n  \"a\": 2\n}", "duplicate key \"a\"", "at line 3 column 5"},
      {"trailing text", "{}\n x", "expected end of input", "at line 2 column 2"},
      {"second value", "{} {}", "expected end of input", "at line 1 column 4"},
      {"invalid UTF-8 in a string", "{\"a\": \"\xff\"}", "ill-formed UTF-8", "at line 1 column 8"},
      {"invalid UTF-8 outside strings", "{\xc3\xa9}", "syntax error", "at line 1 column 2"},
      {"unterminated", "{\"a\": [1, 2", "unexpected end of input", "at line 1 column 11"},
      {"empty", "", "unexpected end of input", "at line 1 column 0"},
      {"deep nesting", std::string(600, '['), "nesting deeper than 512", "at line 1 column 513"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_NE(parsed.error().find(c.message_part), std::string::npos) << c.name << ": " << parsed.error();
    // The position must end the message, so it is checked with ends_with and not merely found.
    EXPECT_TRUE(parsed.error().ends_with(c.position)) << c.name << ": " << parsed.error();
  }
}

TEST(JsonParse, KeepsMemberOrderAndPositions) {
  auto parsed = parse_json("{\"b\": 1,\n \"a\": [true, \"x\"]}");
  ASSERT_TRUE(parsed) << parsed.error();
  // Members come back in source order, "b" before "a", not sorted.
  EXPECT_EQ(dump_compact(parsed->value), R"({"b":1,"a":[true,"x"]})");
  ASSERT_EQ(parsed->pos.children.size(), 2u);
  EXPECT_EQ(parsed->pos.children[1].pos.line, 2u);
  EXPECT_EQ(parsed->pos.children[1].children.size(), 2u);
}

struct DecodeErrorCase {
  const char* name;
  const char* text;
  const char* message;
};

TEST(JsonDecode, ConfigFieldErrorsNameTheFieldAndPosition) {
  // Each message starts with the dotted field path, with array indices, then gives the allowed
  // range or kind and what was found. A numeric value such as 256 against 0..255 is quoted as
  // written.
  const DecodeErrorCase cases[] = {
      {"too wide", "{\"alertRules\": [{\"thresholdPercent\": 256}]}",
       "alertRules[0].thresholdPercent: expected an integer in 0..255, found 256 at line 1 column 40"},
      {"negative", "{\"scan\": {\"fileSizeThresholdMb\": -1}}",
       "scan.fileSizeThresholdMb: expected an integer in 0..4294967295, found the number -1 at line 1 column 35"},
      {"fraction", "{\"alert\": {\"intervalMinutes\": 1.5}}",
       "alert.intervalMinutes: expected an integer in 0..4294967295, found the number 1.5 at line 1 column 33"},
      {"beyond 64 bits", "{\"alert\": {\"intervalMinutes\": 99999999999999999999}}",
       "found the number 99999999999999999999"},
      {"string for bool", "{\"general\": {\"autoStart\": \"yes\"}}",
       "general.autoStart: expected a boolean, found a string at line 1 column 31"},
      {"unknown theme", "{\"general\": {\"theme\": \"blue\"}}",
       "general.theme: unknown value \"blue\", expected one of dark, light, system"},
      {"locale number", "{\"general\": {\"locale\": 5}}", "general.locale: expected a string, found the number 5"},
      {"rules not a list", "{\"alertRules\": {}}", "alertRules: expected an array, found an object"},
      {"section not an object", "{\"scan\": []}", "scan: expected an object, found an array"},
      {"top level not an object", "[]", "expected an object, found an array at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto decoded = config_from_text(c.text);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_NE(decoded.error().find(c.message), std::string::npos) << c.name << ": " << decoded.error();
  }
}

TEST(JsonDecode, NumberAtEndOfLineReportsItsOwnLine) {
  auto decoded = config_from_text("{\"alertRules\": [{\n  \"thresholdPercent\": 300\n}]}");
  ASSERT_FALSE(decoded);
  EXPECT_TRUE(decoded.error().ends_with("at line 2 column 25")) << decoded.error();
}

TEST(JsonDecode, MissingFieldsTakeDefaultsAndUnknownKeysAreSkipped) {
  // Unknown keys such as "future" and "extra" are skipped at any depth, and a null locale means no
  // locale.
  auto decoded = config_from_text(R"({"scan": {"skipNetworkDrives": false}, "future": [1, {"x": 2}],
                                     "alertRules": [{"id": "r1", "extra": true}], "general": {"locale": null}})");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_FALSE(decoded->scan.skipNetworkDrives);
  // The default values checked below are 10 MB, drive "C:", 90 percent and enabled.
  EXPECT_EQ(decoded->scan.fileSizeThresholdMb, 10u);
  ASSERT_EQ(decoded->alertRules.size(), 1u);
  const auto& rule = decoded->alertRules[0];
  EXPECT_EQ(rule.id, "r1");
  EXPECT_EQ(rule.driveLetter, "C:");
  EXPECT_EQ(rule.thresholdPercent, 90);
  EXPECT_EQ(rule.webhookUrl, "");
  EXPECT_TRUE(rule.enabled);
  EXPECT_FALSE(decoded->general.locale.has_value());
}

TEST(JsonDecode, RequiredModeRejectsAMissingField) {
  auto decoded = decode_record<History>(R"({"records": [{"date": "2025-03-07", "drives": [
      {"letter": "C:\\", "usedBytes": 1}]}]})",
                                        FieldMode::required);
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().find("records[0].drives[0]: missing field \"totalBytes\" at line 2"), std::string::npos)
      << decoded.error();
}

TEST(JsonWrite, PrettyAndCompactForms) {
  AppConfig config;
  // A default config writes every section and field, a null locale and empty rule arrays.
  EXPECT_EQ(dump_compact(to_json(config)),
            R"({"general":{"theme":"dark","locale":null,"autoStart":false},"scan":{"skipNetworkDrives":true,)"
            R"("fileSizeThresholdMb":10},"alert":{"intervalMinutes":10,"desktopNotifications":true},)"
            R"("enterprise":{"reportWebhookUrl":""},"alertRules":[],"cleanRules":[]})");
  config.alertRules.push_back(AlertRule{"r", "D:", 80, "", false});
  config.general.locale = "zh-CN";
  // The pretty form indents by two spaces per level and writes an empty array as "[]" on one line.
  EXPECT_EQ(config_to_file_text(config),
            "{\n"
            "  \"general\": {\n"
            "    \"theme\": \"dark\",\n"
            "    \"locale\": \"zh-CN\",\n"
            "    \"autoStart\": false\n"
            "  },\n"
            "  \"scan\": {\n"
            "    \"skipNetworkDrives\": true,\n"
            "    \"fileSizeThresholdMb\": 10\n"
            "  },\n"
            "  \"alert\": {\n"
            "    \"intervalMinutes\": 10,\n"
            "    \"desktopNotifications\": true\n"
            "  },\n"
            "  \"enterprise\": {\n"
            "    \"reportWebhookUrl\": \"\"\n"
            "  },\n"
            "  \"alertRules\": [\n"
            "    {\n"
            "      \"id\": \"r\",\n"
            "      \"driveLetter\": \"D:\",\n"
            "      \"thresholdPercent\": 80,\n"
            "      \"webhookUrl\": \"\",\n"
            "      \"enabled\": false\n"
            "    }\n"
            "  ],\n"
            "  \"cleanRules\": []\n"
            "}");
}

TEST(JsonWrite, RoundTripKeepsEveryValue) {
  AppConfig config;
  config.general = {ThemePreference::system, "en", true};
  // The largest 32-bit value, 4294967295, must come back unchanged.
  config.scan = {false, 4294967295u};
  config.alert.intervalMinutes = 0;
  config.enterprise.reportWebhookUrl = "https://example.test/hook?a=\"b\"";
  // The rules cover the extremes 255 and 0 of thresholdPercent and a non-ASCII id.
  config.alertRules = {{"a", "/", 255, "https://x.test/", true}, {"中文", "/home", 0, "", false}};
  auto back = config_from_text(config_to_file_text(config));
  ASSERT_TRUE(back) << back.error();
  // The two written texts are compared, so every field is checked without needing equality on
  // AppConfig.
  EXPECT_EQ(config_to_file_text(*back), config_to_file_text(config));
}

}  // namespace
}  // namespace tallowmere
