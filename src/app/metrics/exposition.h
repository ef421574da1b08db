#pragma once
// Metric families and their text for a scraper: Prometheus' text format, or
// OpenMetrics 1.0 when the scraper asks for it. Only writing; names and label
// names are ours and fixed, label values are escaped here.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tallowmere::metrics {

enum class MetricType { gauge, counter, info };

struct Label {
  std::string name;
  std::string value;
};

struct Sample {
  std::vector<Label> labels;
  // Byte counts stay exact integers; times and ratios are doubles.
  std::variant<std::uint64_t, double> value;
};

// A counter's name ends in "_total" and an info family's in "_info" in both
// formats; OpenMetrics' TYPE line names the family without that suffix.
struct MetricFamily {
  std::string name;
  std::string help;
  MetricType type = MetricType::gauge;
  std::vector<Sample> samples;
};

enum class ExpositionFormat { prometheus, openmetrics };

// The format an Accept header asks for: OpenMetrics only when it names it.
ExpositionFormat format_for_accept(std::string_view accept);
std::string_view content_type_of(ExpositionFormat format);

// Families without samples are left out. OpenMetrics ends with "# EOF".
std::string render(const std::vector<MetricFamily>& families, ExpositionFormat format);

// A label value as it stands between the quotes: \, " and line feeds escaped.
std::string escape_label_value(std::string_view value);

}  // namespace tallowmere::metrics
