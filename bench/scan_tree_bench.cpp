// Building the tree from a drive-sized entry list, on one core: 1,110 folders
// three levels deep with 1,000 files (about a million entries) or 5,000 files
// (about five million) in each bottom folder. Targets for five million: under
// 1.5 s, and list plus index at most 100 bytes per entry.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "scan/tree.h"

namespace {

using tallowmere::EntryBatch;
using tallowmere::EntryList;

std::string random_name(std::mt19937_64& rng) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
  std::string name(std::uniform_int_distribution<int>(10, 20)(rng), ' ');
  for (char& c : name) c = kChars[rng() % (sizeof(kChars) - 1)];
  return name;
}

// Entries in the order a walk appends them (one folder's listing at a time),
// ids 5, 6, 7, … in that order. With `record_numbers`, ids are instead a
// shuffled dense range from 0, as a file table hands them out.
EntryBatch synthetic_drive(bool record_numbers, int bottom_files) {
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<std::uint64_t> file_size(0, 4u << 20);
  struct Pending {
    std::uint64_t id;
    int level;
  };
  EntryBatch batch;
  batch.add(5, 5, 0, true, "");
  std::vector<Pending> queue = {{5, 0}};
  std::uint64_t next_id = 6;
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const auto [folder, level] = queue[q];
    const int subfolders = level < 3 ? 10 : 0;
    const int files = level < 3 ? 20 : bottom_files;
    for (int i = 0; i < subfolders; ++i) {
      queue.push_back({next_id, level + 1});
      batch.add(next_id++, folder, 0, true, random_name(rng));
    }
    for (int i = 0; i < files; ++i) batch.add(next_id++, folder, file_size(rng), false, random_name(rng));
  }
  if (record_numbers) {
    // Record numbers start at 0 with 5 for the root; the rest are dealt out at random.
    std::vector<std::uint64_t> ids(next_id);
    std::iota(ids.begin(), ids.end(), std::uint64_t{0});
    std::shuffle(ids.begin() + 6, ids.end(), rng);
    for (auto& item : batch.items) {
      item.id = ids[item.id];
      item.parent = ids[item.parent];
    }
  }
  return batch;
}

void run(benchmark::State& state, bool record_numbers) {
  const EntryBatch source = synthetic_drive(record_numbers, static_cast<int>(state.range(0)));
  std::size_t list_bytes = 0;
  std::size_t index_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EntryList list;
    list.append(source);
    list_bytes = list.allocated_bytes();
    state.ResumeTiming();

    tallowmere::ScanResult result = tallowmere::build_scan_tree(std::move(list), "/", "walk", {1, 0});
    benchmark::DoNotOptimize(result.nodes.data());

    state.PauseTiming();
    index_bytes = result.index_bytes();
    result = {};  // freeing is not part of the build
    state.ResumeTiming();
  }
  const double count = static_cast<double>(source.items.size());
  state.counters["entries"] = count;
  state.counters["list_B_per_entry"] = static_cast<double>(list_bytes) / count;
  state.counters["index_B_per_entry"] = static_cast<double>(index_bytes) / count;
  state.counters["B_per_entry"] = static_cast<double>(list_bytes + index_bytes) / count;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * source.items.size()));
}

void BM_ScanTreeWalkIds(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_ScanTreeWalkIds)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ScanTreeRecordNumbers(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ScanTreeRecordNumbers)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
