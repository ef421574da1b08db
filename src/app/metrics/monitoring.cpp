/*
 * Starts the optional metrics listener and the scheduled scans when the program serves.
 * start_monitoring first creates the figure store and subscribes it to events, then runs
 * start_listener and then start_schedule; the first error stops the rest and is returned. Each
 * setting is taken from its command-line option first and from the monitoring config otherwise.
 * The returned lines name a newly created token file and the metrics URL. The figure store and the
 * listener are never deleted here, because the event handler, the render closure and the quit hook
 * keep pointing at them.
 */
#include "app/metrics/monitoring.h"

#include "alert/armed_table.h"
#include "app/metrics/access.h"
#include "app/metrics/collect.h"
#include "app/metrics/figures.h"
#include "app/metrics/listener.h"
#include "app/quit.h"
#include "commands/app_context.h"
#include "commands/scan_commands.h"
#include "commands/scan_schedule.h"
#include "log/log.h"

namespace tallowmere {
namespace {

const std::string& first_set(const std::string& given, const std::string& setting) {
  // An empty option falls back to the setting; when both are empty, the result is empty.
  return given.empty() ? setting : given;
}

std::expected<void, std::string> start_listener(StartedProgram& program, const ServeOptions& options,
                                                const metrics::ObservedFigures& figures,
                                                std::vector<std::string>& lines) {
  const auto& settings = program.config.monitoring;
  const auto& listen_text = first_set(options.metrics_listen, settings.metricsListen);
  // With no address from either source, metrics stay off and this is not an error.
  if (listen_text.empty()) return {};
  auto listen = metrics::parse_listen_address(listen_text);
  if (!listen) return std::unexpected(listen.error());
  // The loopback flag of the parsed address is passed along with the token file path.
  auto token = metrics::load_metrics_token(first_set(options.metrics_token_file, settings.tokenFile), listen->loopback);
  if (!token) return std::unexpected("metrics: " + token.error());
  if (token->created) lines.push_back("Tallowmere metrics token file: " + token->file.string());

  auto* app = &program.app;
  metrics::MetricsListenerOptions listener_options;
  listener_options.listen = *listen;
  listener_options.token = token->value;
  listener_options.tls_cert_file = first_set(options.metrics_tls_cert, settings.tlsCertFile);
  listener_options.tls_key_file = first_set(options.metrics_tls_key, settings.tlsKeyFile);
  // The renderer runs on the listener's I/O thread for each scrape, building fresh inputs: the
  // current drive list, copies of the observed figures and the alert rules from the current
  // config.
  listener_options.render = [app, &figures](metrics::ExpositionFormat format) {
    metrics::ScrapeInputs inputs;
    inputs.drives = current_drives(*app);
    inputs.roots = figures.roots();
    inputs.clean_rule_bytes = figures.clean_rule_bytes();
    inputs.duplicate_reclaimable_bytes = figures.duplicate_reclaimable_bytes();
    inputs.scans_completed = figures.scans_completed();
    inputs.alert_rules = app->state.copy_config().alertRules;
    return metrics::render(metrics::metric_families(inputs, alert_armed()), format);
  };
  auto* listener = new metrics::MetricsListener(std::move(listener_options));
  if (auto started = listener->start(); !started) return std::unexpected("metrics: " + started.error());
  // The listener is stopped, and its thread joined, from the quit hook; the object itself stays
  // allocated.
  program.quit.on_quit([listener] { listener->stop(); });

  // An IPv6 address contains colons, so it is bracketed in the URL; port() is the bound port, so a
  // configured 0 shows the real one.
  const bool brackets = listen->address.find(':') != std::string::npos;
  const auto host = brackets ? "[" + listen->address + "]" : listen->address;
  lines.push_back(std::string("Tallowmere metrics: ") + (listener->uses_tls() ? "https://" : "http://") + host + ":" +
             std::to_string(listener->port()) + "/metrics");
  return {};
}

std::expected<void, std::string> start_schedule(StartedProgram& program, const ServeOptions& options) {
  const auto& settings = program.config.monitoring;
  ScanSchedule schedule;
  // --scan-every overrides the setting, and an interval of 0 from either source turns scheduled
  // scans off.
  schedule.interval = options.scan_every.value_or(std::chrono::minutes(settings.scanEveryMinutes));
  if (schedule.interval.count() == 0) return {};
  // --scan-every scans the --drive folders; the settings' roots otherwise.
  schedule.roots = options.scan_every && !options.drives.empty() ? options.drives : settings.scanRoots;
  if (schedule.roots.empty()) schedule.roots = options.drives;
  if (schedule.roots.empty())
    return std::unexpected("scheduled scans need folders: --drive FOLDER, or monitoring.scanRoots in config.json");
  auto handle = start_scan_schedule(program.app, std::move(schedule));
  if (!handle) return std::unexpected("cannot start scheduled scans: " + handle.error());
  // The schedule's ownership moves into the quit hook, which stops it and joins its thread.
  program.quit.on_quit([h = handle->release()] { h->stop_and_join(); });
  return {};
}

}  // namespace

std::expected<std::vector<std::string>, std::string> start_monitoring(StartedProgram& program,
                                                                      const ServeOptions& options) {
  // Before any scan can end, so none goes unseen; kept for the process's life.
  auto* figures = new metrics::ObservedFigures();
  metrics::observe_events(program.app, *figures);
  std::vector<std::string> lines;
  // The listener starts before the schedule, so a bad metrics setting fails the start before any
  // scheduled scan begins.
  if (auto listening = start_listener(program, options, *figures, lines); !listening)
    return std::unexpected(listening.error());
  if (auto scheduled = start_schedule(program, options); !scheduled) return std::unexpected(scheduled.error());
  return lines;
}

}  // namespace tallowmere
