/*
 * Turns metric families into scrape text in one of two formats, and picks that format and its
 * content type from a request's Accept header. render walks the families in order and writes the
 * HELP and TYPE lines through family_name, escape_help and type_name. It then writes one line per
 * sample, with label values escaped by escape_label_value and the value written by value_text.
 * OpenMetrics output ends with an EOF marker.
 */
#include "app/metrics/exposition.h"

#include <fmt/format.h>

namespace tallowmere::metrics {
namespace {

// Prometheus' text format has no info type, so an info family is typed gauge there; a gauge leaves
// the switch and is typed gauge in both formats.
std::string_view type_name(MetricType type, ExpositionFormat format) {
  switch (type) {
    case MetricType::counter: return "counter";
    case MetricType::info: return format == ExpositionFormat::openmetrics ? "info" : "gauge";
    case MetricType::gauge: break;
  }
  return "gauge";
}

// OpenMetrics names a counter or info family without the sample's suffix.
std::string_view family_name(const MetricFamily& family, ExpositionFormat format) {
  // Example: a counter named "x_total" is named "x" in OpenMetrics' HELP and TYPE lines, and an
  // info "y_info" becomes "y"; a gauge has no suffix to strip, and Prometheus output keeps every
  // name whole.
  std::string_view name = family.name;
  if (format != ExpositionFormat::openmetrics) return name;
  const std::string_view suffix = family.type == MetricType::counter ? "_total"
                                  : family.type == MetricType::info  ? "_info"
                                                                     : "";
  if (!suffix.empty() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
  return name;
}

// HELP text escapes only the backslash and the line feed.
std::string escape_help(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Integers go through std::to_string, so byte counts above 2^53 are written exactly rather than
// rounded as a double would be.
std::string value_text(const std::variant<std::uint64_t, double>& value) {
  if (const auto* whole = std::get_if<std::uint64_t>(&value)) return std::to_string(*whole);
  // Shortest text that reads back as the same double.
  return fmt::format("{}", std::get<double>(value));
}

}  // namespace

ExpositionFormat format_for_accept(std::string_view accept) {
  // This is a plain substring search, so any Accept header that names the OpenMetrics media type
  // selects it, whatever its q-value; an empty or other header gets the Prometheus format.
  return accept.find("application/openmetrics-text") != std::string_view::npos ? ExpositionFormat::openmetrics
                                                                               : ExpositionFormat::prometheus;
}

std::string_view content_type_of(ExpositionFormat format) {
  return format == ExpositionFormat::openmetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                                 : "text/plain; version=0.0.4; charset=utf-8";
}

std::string escape_label_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string render(const std::vector<MetricFamily>& families, ExpositionFormat format) {
  std::string out;
  for (const auto& family : families) {
    // Skipping here keeps a family that has no samples from leaving a HELP and TYPE pair with
    // nothing under it.
    if (family.samples.empty()) continue;
    const auto name = family_name(family, format);
    fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} {}\n", name, escape_help(family.help), name,
                   type_name(family.type, format));
    for (const auto& sample : family.samples) {
      // Sample lines keep the full name with its "_total" or "_info" suffix, even where the TYPE
      // line above dropped it.
      out += family.name;
      if (!sample.labels.empty()) {
        out += '{';
        for (std::size_t i = 0; i < sample.labels.size(); ++i) {
          if (i > 0) out += ',';
          fmt::format_to(std::back_inserter(out), "{}=\"{}\"", sample.labels[i].name,
                         escape_label_value(sample.labels[i].value));
        }
        out += '}';
      }
      out += ' ';
      out += value_text(sample.value);
      out += '\n';
    }
  }
  // Only OpenMetrics needs the terminator; Prometheus text simply ends after the last sample line.
  if (format == ExpositionFormat::openmetrics) out += "# EOF\n";
  return out;
}

}  // namespace tallowmere::metrics
