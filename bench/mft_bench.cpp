// The table reader's throughput on synthetic 1 KiB records held in memory:
// decoding alone, the whole reader (blocks, records, entries), and building
// the tree from what it produced, each as its own figure.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "scan/mft/mft_reader.h"
#include "scan/mft/record.h"
#include "scan/tree.h"

namespace tallowmere {
namespace {

constexpr std::size_t kRecord = 1024;
constexpr std::size_t kTemplateRecords = 16384;  // one 16 MiB block, repeated
constexpr std::size_t kTableRecords = 1'048'576;

void put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void put64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// A record as NTFS writes a small file or folder: header, standard information,
// file name, data, end marker; sector tails behind the update sequence.
void write_record(std::uint8_t* r, std::uint64_t number) {
  std::memset(r, 0, kRecord);
  std::memcpy(r, "FILE", 4);
  put16(r + 4, 48);
  put16(r + 6, 3);
  put16(r + 20, 56);
  const bool folder = number % 20 == 0;
  put16(r + 22, folder ? 3 : 1);
  std::size_t at = 56;
  put32(r + at, 0x10);  // standard information, skipped by the decoder
  put32(r + at + 4, 96);
  at += 96;
  const std::string name = (folder ? "folder-" : "file-") + std::to_string(number) + ".dat";
  const std::size_t value = 66 + 2 * name.size();
  const std::size_t length = (24 + value + 7) / 8 * 8;
  put32(r + at, 0x30);
  put32(r + at + 4, static_cast<std::uint32_t>(length));
  put32(r + at + 16, static_cast<std::uint32_t>(value));
  put16(r + at + 20, 24);
  put64(r + at + 24, folder ? 5 : number / 20 * 20);
  r[at + 24 + 64] = static_cast<std::uint8_t>(name.size());
  r[at + 24 + 65] = 1;
  for (std::size_t i = 0; i < name.size(); ++i) r[at + 24 + 66 + 2 * i] = static_cast<std::uint8_t>(name[i]);
  at += length;
  if (!folder) {
    put32(r + at, 0x80);
    put32(r + at + 4, 72);
    r[at + 8] = 1;
    put16(r + at + 32, 64);
    put64(r + at + 48, number * 37 % 100000);
    at += 72;
  }
  put32(r + at, 0xFFFFFFFF);
  put16(r + 48, 7);
  for (std::size_t i = 1; i <= 2; ++i) {
    std::memcpy(r + 48 + 2 * i, r + i * 512 - 2, 2);
    put16(r + i * 512 - 2, 7);
  }
}

const std::vector<std::uint8_t>& template_block() {
  static const std::vector<std::uint8_t> block = [] {
    std::vector<std::uint8_t> b(kTemplateRecords * kRecord);
    for (std::size_t n = 0; n < kTemplateRecords; ++n) write_record(b.data() + n * kRecord, n);
    return b;
  }();
  return block;
}

// A volume whose table is 1,048,576 records at cluster 1, served from the template.
class SyntheticVolume final : public mft::VolumeSource {
 public:
  std::optional<mft::VolumeGeometry> geometry() override { return mft::VolumeGeometry{4096, kRecord, 4096}; }
  std::optional<std::vector<std::uint8_t>> table_record() override {
    std::vector<std::uint8_t> record(kRecord, 0);
    std::uint8_t* r = record.data();
    std::memcpy(r, "FILE", 4);
    put16(r + 20, 56);
    put16(r + 22, 1);
    put32(r + 56, 0x80);
    put32(r + 60, 80);
    r[56 + 8] = 1;
    put16(r + 56 + 32, 64);
    const std::uint8_t runs[] = {0x13, 0x00, 0x00, 0x04, 0x01, 0x00};  // 262,144 clusters at cluster 1
    std::memcpy(r + 56 + 64, runs, sizeof runs);
    put32(r + 136, 0xFFFFFFFF);
    return record;
  }
  mft::ReadResult read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
    const auto& block = template_block();
    std::size_t done = 0;
    while (done < length) {
      const std::size_t at = (offset - 4096 + done) % block.size();
      const std::size_t n = std::min(length - done, block.size() - at);
      std::memcpy(buffer + done, block.data() + at, n);
      done += n;
    }
    return {length, mft::ReadFailure::none};
  }
};

// Decoding alone: 64 passes over one 16 MiB block of records (1,048,576 records).
void BM_DecodeRecords(benchmark::State& state) {
  std::vector<std::uint8_t> block = template_block();
  std::uint64_t names = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < 64; ++pass) {
      for (std::size_t n = 0; n < kTemplateRecords; ++n)
        names += mft::decode_record(block.data() + n * kRecord, kRecord).has_name;
    }
    benchmark::DoNotOptimize(names);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 64 * block.size()));
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * 64 * kTemplateRecords), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeRecords)->Unit(benchmark::kMillisecond);

// The whole reader: 16 MiB blocks, decoding, names to UTF-8, entries appended.
void BM_ReadTable(benchmark::State& state) {
  SyntheticVolume volume;
  std::atomic<bool> cancel{false};
  std::size_t entries = 0;
  for (auto _ : state) {
    auto read = mft::read_mft_from(volume, cancel, {});
    entries = read ? read->size() : 0;
    benchmark::DoNotOptimize(entries);
  }
  if (entries != kTableRecords) state.SkipWithError("unexpected entry count");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTableRecords * kRecord));
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kTableRecords), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMillisecond);

// Building the tree from the 1,048,576 entries the reader produced.
void BM_BuildTreeFromTable(benchmark::State& state) {
  SyntheticVolume volume;
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    state.PauseTiming();
    auto read = mft::read_mft_from(volume, cancel, {});
    state.ResumeTiming();
    auto result = build_scan_tree(std::move(*read), "C:\\", "mft", {0, 0});
    benchmark::DoNotOptimize(result.file_count);
  }
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kTableRecords), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildTreeFromTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallowmere
