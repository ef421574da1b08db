#include "commands/report_commands.h"

#include <chrono>

#include "commands/app_context.h"
#include "commands/report.h"
#include "platform/platform.h"
#include "util/file_io.h"
#include "platform/http_client.h"
#include "util/path.h"

namespace tallowmere {
namespace {

constexpr std::string_view kPlainReportName = "Tallowmere-report.json";

std::expected<UsageReport, std::string> fresh_report(const AppContext& app) {
  return build_usage_report(app.scan_result, std::chrono::system_clock::now());
}

// The report goes to exactly the file named: a relative path would land
// wherever the process happens to run, and a folder cannot take a file's place.
std::expected<void, std::string> check_save_path(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::unexpected(std::string("保存路径必须是绝对路径"));
  std::error_code ec;
  if (!path.has_filename() || std::filesystem::is_directory(path, ec))
    return std::unexpected(std::string("保存路径是文件夹，不是文件"));
  return {};
}

bool taken(const std::filesystem::path& path) {
  std::error_code ec;
  // A dangling link counts: writing to it would create its target elsewhere.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

std::filesystem::path free_file_path(const std::filesystem::path& folder, std::string_view wanted) {
  // A drive such as "/home" becomes part of the page's default name; it must
  // stay one name inside the folder, never a path leading elsewhere.
  const std::filesystem::path name = path_from_utf8(safe_file_name(wanted, kPlainReportName));
  const std::string stem = utf8_from_path(name.stem());
  const std::string extension = utf8_from_path(name.extension());
  std::filesystem::path candidate = folder / name;
  for (unsigned n = 1; taken(candidate); ++n)
    candidate = folder / path_from_utf8(stem + " (" + std::to_string(n) + ")" + extension);
  return candidate;
}

Result cmd_report_generate(AppContext& app, const CommandArgs&) {
  auto report = fresh_report(app);
  if (!report) return std::unexpected(report.error());
  return report_sorted_json(*report);
}

Result cmd_report_save(AppContext& app, const CommandArgs& args) {
  const std::string path = args.required_path("path");
  const std::filesystem::path file = path_from_utf8(path);
  if (auto usable = check_save_path(file); !usable) return std::unexpected(usable.error());
  auto report = fresh_report(app);
  if (!report) return std::unexpected(report.error());
  if (auto written = write_file(file, report_file_text(*report)); !written) return std::unexpected(written.error());
  return Json(path);
}

Result cmd_report_send(AppContext& app, const CommandArgs&) {
  const std::string url = app.state.copy_config().enterprise.reportWebhookUrl;
  if (url.empty()) return std::unexpected(std::string("未配置回传 webhook（设置页企业版设置）"));
  auto report = fresh_report(app);
  if (!report) return std::unexpected(report.error());
  auto sent = http_post_json(url, dump_compact(report_sorted_json(*report)), kReportPostLimits);
  return null_or_error(sent);
}

// The page passes {defaultPath, filters}; without a usable default the plain name serves.
Result cmd_dialog_save(AppContext&, const CommandArgs& args) {
  std::string wanted(kPlainReportName);
  if (auto options = args.optional<Json>("options"); options && options->is_object()) {
    if (auto found = options->find("defaultPath"); found != options->end() && found->is_string()) {
      wanted = found->get<std::string>();
      check_path_argument("options.defaultPath", wanted);
    }
  }
  auto folder = platform::download_dir();
  if (!folder) return std::unexpected(std::string("failed to get download dir"));
  return Json(utf8_from_path(free_file_path(*folder, wanted)));
}

}  // namespace tallowmere
