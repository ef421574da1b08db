#pragma once
// The usage report's commands, and the save dialog of the server host, which
// has no native dialog and answers a free name in the download folder instead.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/router.h"
#include "platform/http_client.h"

namespace tallowmere {

// Each report posted to the report-back webhook, and the test message sent to that address.
inline constexpr HttpPostLimits kReportPostLimits{
    .total = std::chrono::seconds(15), .connect = std::chrono::seconds(30), .max_redirects = 5};

Result cmd_report_generate(AppContext& app, const CommandArgs& args);
Result cmd_report_save(AppContext& app, const CommandArgs& args);
Result cmd_report_send(AppContext& app, const CommandArgs& args);
Result cmd_dialog_save(AppContext& app, const CommandArgs& args);

// `wanted` as one file name in `folder`: characters no file name may hold become
// "_", and " (1)", " (2)" … go before the extension while the name is taken.
std::filesystem::path free_file_path(const std::filesystem::path& folder, std::string_view wanted);

}  // namespace tallowmere
