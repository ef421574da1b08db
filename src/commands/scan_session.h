#pragma once
// One scan of a drive or folder: read it, build the result, record the day's
// usage. The command runs it on the "scan-worker" thread; the command line
// runs it in place.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "scan/mft/mft_reader.h"
#include "scan/progress.h"
#include "scan/tree.h"
#include "scan/walk.h"

namespace tallowmere {

struct AppContext;

inline constexpr const char* kCancelledMessage = "__cancelled__";

struct ScanSuccess {
  std::shared_ptr<const ScanResult> result;
  std::uint64_t elapsed_ms = 0;  // reading only; building the tree is not included
};

// Fails with the message the user sees: the system's text, or "__cancelled__".
// With `use_mft` on an NTFS volume the table is read first and the walk is the
// fallback; a device or image file given as the drive has no walk to fall back on.
std::expected<ScanSuccess, std::string> run_scan(const std::string& drive, bool use_mft, const std::atomic<bool>& cancel,
                                                 const ProgressSink& progress, const WalkOptions& walk = {},
                                                 const mft::MftOptions& mft = {});

// "scan:done" payload.
Json scan_done_payload(const ScanResult& result, std::uint64_t elapsed_ms);

// The scan_start body after its arguments: the slot protocol and the worker.
std::expected<Json, std::string> start_scan_worker(AppContext& app, const std::string& drive, bool use_mft,
                                                   WalkOptions walk = {});

}  // namespace tallowmere
