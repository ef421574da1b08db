#include "app/instance/guard.h"

#include <cstdio>
#include <span>

#include "app/instance/claim.h"
#include "app/page_launcher.h"
#include "config/paths.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "util/path.h"
#include "platform/sha256.h"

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

std::expected<std::filesystem::path, std::string> lock_folder(const std::filesystem::path& data_folder) {
  std::error_code ec;
  std::filesystem::create_directories(data_folder, ec);
  if (ec) return std::unexpected(ec.message());
  const auto folder = data_folder / "run";
  if (auto own = platform::make_private_folder(folder); !own) return std::unexpected(own.error());
  return folder;
}

std::unique_ptr<Primary> guard_this_copy() {
  auto data = data_dir();
  auto locks_folder = data ? lock_folder(*data) : std::unexpected(data.error());
  auto locks = locks_folder ? platform::InstanceScope::open(*locks_folder) : std::unexpected(locks_folder.error());
  auto endpoints_folder = locks ? guard_folder() : std::unexpected(locks.error());
  auto endpoints =
      endpoints_folder ? platform::InstanceScope::open(*endpoints_folder) : std::unexpected(endpoints_folder.error());
  if (!endpoints) {
    log::warn(kLog, "single-instance: CreateMutexW failed ({})", endpoints.error());
    return nullptr;
  }

  auto outcome = claim_instance(*locks, *endpoints, prefix_for_data_folder(*data), this_process_hand_over());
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
