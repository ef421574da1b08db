#include "app/instance/guard.h"

#include <cstdio>
#include <span>

#include "app/instance/claim.h"
#include "app/page_launcher.h"
#include "config/paths.h"
#include "log/log.h"
#include "platform/platform.h"
#include "util/path.h"
#include "util/sha256.h"

namespace tallowmere::instance {
namespace {

[[noreturn]] void end_this_copy() {
  std::fflush(stdout);
  log::flush_log();
  platform::exit_process(0);
}

}  // namespace

std::string prefix_for_data_folder(const std::filesystem::path& data_folder) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(data_folder, ec);
  if (ec) canonical = data_folder.lexically_normal();
  const std::string text = utf8_from_path(canonical);
  Sha256 digest;
  digest.update(std::as_bytes(std::span(text)));
  return std::string(kAppIdentifier) + "-" + to_hex(digest.finish()).substr(0, 16);
}

std::expected<std::filesystem::path, std::string> guard_folder() { return launcher_folder(); }

std::unique_ptr<Primary> guard_this_copy() {
  auto data = data_dir();
  auto folder = data ? guard_folder() : std::unexpected(data.error());
  auto scope = folder ? platform::InstanceScope::open(*folder) : std::unexpected(folder.error());
  if (!scope) {
    log::warn(kLog, "single-instance: CreateMutexW failed ({})", scope.error());
    return nullptr;
  }

  auto outcome = claim_instance(*scope, prefix_for_data_folder(*data), this_process_hand_over());
  if (auto* primary = std::get_if<BecamePrimary>(&outcome)) return std::move(primary->primary);
  if (auto* handed = std::get_if<HandedOver>(&outcome)) {
    if (!handed->reply.empty()) std::printf("%s\n", handed->reply.c_str());
    end_this_copy();
  }
  if (std::holds_alternative<GaveUp>(outcome)) {
    std::fputs("tallowmere: another copy is running but does not answer; see the log\n", stderr);
    end_this_copy();
  }
  return nullptr;
}

}  // namespace tallowmere::instance
