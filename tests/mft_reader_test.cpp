// The table reader on hand-built bytes: what mkntfs never writes (negative run
// offsets, sparse runs, records cut across extents, extension records, DOS-only
// names, short attributes) and every way the reader can fail.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "scan/mft/data_runs.h"
#include "scan/mft/mft_reader.h"
#include "scan/mft/record.h"
#include "test_support.h"
#include "util/utf16.h"

namespace tallowmere {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

void put16(Bytes& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put64(Bytes& b, std::size_t at, std::uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

Bytes utf16(std::u16string_view text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

// One file record laid out the way NTFS writes it, sector tails protected by
// the update sequence (so decoding must apply the fixups to read it back).
class RecordBuilder {
 public:
  explicit RecordBuilder(std::size_t size = 1024) : bytes_(size, 0) {
    std::memcpy(bytes_.data(), "FILE", 4);
    put16(bytes_, 4, 48);                                        // update sequence at 48
    put16(bytes_, 6, static_cast<std::uint16_t>(size / 512 + 1));  // number + one per stride
    put16(bytes_, 20, 56);                                       // first attribute
    put16(bytes_, 22, 1);                                        // in use
    end_ = 56;
  }
  RecordBuilder& folder() { return flags(3); }
  RecordBuilder& flags(std::uint16_t value) { put16(bytes_, 22, value); return *this; }
  RecordBuilder& base(std::uint64_t reference) { put64(bytes_, 32, reference); return *this; }

  RecordBuilder& name(std::u16string_view text, std::uint64_t parent, std::uint8_t name_space = 1) {
    Bytes value(66, 0);
    put64(value, 0, parent | (std::uint64_t{3} << 48));  // a sequence number in the high bits
    value[64] = static_cast<std::uint8_t>(text.size());
    value[65] = name_space;
    const Bytes units = utf16(text);
    value.insert(value.end(), units.begin(), units.end());
    return resident(0x30, value);
  }
  RecordBuilder& resident(std::uint32_t type, const Bytes& value, std::uint8_t name_length = 0) {
    const std::size_t length = (24 + value.size() + 7) / 8 * 8;
    Bytes a(length, 0);
    put32(a, 0, type);
    put32(a, 4, static_cast<std::uint32_t>(length));
    a[9] = name_length;
    put32(a, 16, static_cast<std::uint32_t>(value.size()));
    put16(a, 20, 24);
    std::copy(value.begin(), value.end(), a.begin() + 24);
    return attribute(a);
  }
  RecordBuilder& nonresident_data(std::uint64_t size, const Bytes& runs = {0x00}, std::uint8_t name_length = 0) {
    const std::size_t length = (64 + runs.size() + 7) / 8 * 8;
    Bytes a(length, 0);
    put32(a, 0, 0x80);
    put32(a, 4, static_cast<std::uint32_t>(length));
    a[8] = 1;
    a[9] = name_length;
    put16(a, 32, 64);
    put64(a, 48, size);
    std::copy(runs.begin(), runs.end(), a.begin() + 64);
    return attribute(a);
  }
  RecordBuilder& attribute(const Bytes& a) {
    std::copy(a.begin(), a.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(end_));
    end_ += a.size();
    return *this;
  }
  std::size_t end() const { return end_; }

  // The finished record: end marker written, sector tails swapped out.
  Bytes build() const {
    Bytes b = bytes_;
    if (end_ + 4 <= b.size()) put32(b, end_, 0xFFFFFFFF);
    const std::uint16_t usn = 0x0A0B;
    put16(b, 48, usn);
    for (std::size_t i = 1; i * 512 <= b.size(); ++i) {
      std::memcpy(b.data() + 48 + 2 * i, b.data() + i * 512 - 2, 2);
      put16(b, i * 512 - 2, usn);
    }
    return b;
  }

 private:
  Bytes bytes_;
  std::size_t end_;
};

std::string name_of(const mft::DecodedRecord& d) { return utf16le_to_utf8(d.name, d.name_units); }

TEST(MftNames, Utf16ToUtf8) {
  struct Case {
    std::u16string input;
    std::string expected;
  };
  const Case cases[] = {
      {u"plain.txt", "plain.txt"},
      {u"文件.txt", "文件.txt"},
      {u"emoji-\U0001F600", "emoji-\xF0\x9F\x98\x80"},        // a pair is one character
      {u"\xD800x", "\xEF\xBF\xBDx"},                          // lone high surrogate
      {u"x\xDC00", "x\xEF\xBF\xBD"},                          // lone low surrogate
      {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // a pair the wrong way round
      {u"end\xD83D", "end\xEF\xBF\xBD"},                      // high surrogate with nothing after it
  };
  for (const auto& c : cases) {
    const Bytes bytes = utf16(c.input);
    EXPECT_EQ(utf16le_to_utf8(bytes.data(), c.input.size()), c.expected);
  }
}

TEST(MftFixups, RestoreSectorTailsWithinTheRecord) {
  constexpr std::uint16_t kKept = 0xEEEE;
  struct Case {
    const char* what;
    std::size_t length;
    std::uint16_t offset, count;
    std::vector<std::uint16_t> tails;  // the last two bytes of each 512-byte stride afterwards
  };
  const Case cases[] = {
      {"both strides", 1024, 48, 3, {0x1101, 0x1102}},
      {"stride past the length is not written", 1000, 48, 3, {0x1101}},
      {"count below 2 does nothing", 1024, 48, 1, {kKept, kKept}},
      {"offset 0 does nothing", 1024, 0, 3, {kKept, kKept}},
      // Entry 2 would lie past the record: stride 2 keeps what it holds (entry 1 itself).
      {"array entry past the length is not read", 1024, 1020, 3, {0x1101, 0x1101}},
  };
  for (const auto& c : cases) {
    Bytes record(c.length, 0xEE);
    put16(record, 4, c.offset);
    put16(record, 6, c.count);
    for (std::size_t i = 1; i < c.count && c.offset + 2 * i + 2 <= c.length; ++i)
      put16(record, c.offset + 2 * i, static_cast<std::uint16_t>(0x1100 + i));
    mft::apply_fixups(record.data(), record.size());
    std::vector<std::uint16_t> tails;
    for (std::size_t i = 1; i * 512 <= c.length; ++i) {
      std::uint16_t tail;
      std::memcpy(&tail, record.data() + i * 512 - 2, 2);
      tails.push_back(tail);
    }
    EXPECT_EQ(tails, c.tails) << c.what;
  }
}

TEST(MftDataRuns, DecodeAsWritten) {
  using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    const char* what;
    Bytes list;
    Runs expected;
  };
  const Case cases[] = {
      {"one run", {0x21, 0x10, 0x00, 0x01, 0x00}, {{256, 16}}},
      {"negative offset goes back", {0x21, 0x08, 0x00, 0x02, 0x11, 0x04, 0xF0, 0x00}, {{512, 8}, {496, 4}}},
      {"sparse run keeps the start", {0x11, 0x04, 0x40, 0x01, 0x20, 0x11, 0x02, 0x10, 0x00}, {{64, 4}, {80, 2}}},
      {"length field size 0 ends", {0x11, 0x04, 0x40, 0x10, 0x05, 0x11, 0x01, 0x01}, {{64, 4}}},
      {"run past the end ends", {0x11, 0x04, 0x40, 0x31, 0x02, 0x00}, {{64, 4}}},
      {"negative start is dropped, later runs still count", {0x11, 0x01, 0xF0, 0x11, 0x02, 0x20, 0x00}, {{16, 2}}},
      {"zero length is dropped", {0x11, 0x00, 0x40, 0x11, 0x03, 0x01, 0x00}, {{65, 3}}},
      {"field wider than 8 bytes ends", {0x11, 0x04, 0x40, 0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 0x00}, {{64, 4}}},
      {"8-byte offset is not sign-extended twice", {0x81, 0x01, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x00}, {{16, 1}}},
      {"empty list", {}, {}},
  };
  for (const auto& c : cases) {
    Runs got;
    for (const auto& run : mft::decode_data_runs(c.list.data(), c.list.size())) got.emplace_back(run.start_cluster, run.clusters);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(MftRecord, EntriesComeOnlyFromInUseBaseRecordsWithAName) {
  struct Case {
    const char* what;
    RecordBuilder record;
    bool has_name;
    std::string name = {};
    std::uint64_t parent = 0, size = 0;
    bool is_dir = false;
  };
  const Bytes tail_name(400, 'n');  // pushes the name across the first sector tail
  std::u16string long_name(200, u'n');
  long_name += u"-end";
  const Case cases[] = {
      {"resident data", RecordBuilder().name(u"a.txt", 40).resident(0x80, Bytes(123, 1)), true, "a.txt", 40, 123},
      {"folder", RecordBuilder().folder().name(u"dir", 5), true, "dir", 5, 0, true},
      {"non-resident data", RecordBuilder().name(u"big", 5).nonresident_data(1 << 30), true, "big", 5, 1 << 30},
      {"not in use", RecordBuilder().flags(0).name(u"old", 5), false},
      {"extension record", RecordBuilder().base(77).name(u"ext", 5), false},
      {"DOS name only", RecordBuilder().name(u"LONGNA~1.TXT", 5, 2), false},
      {"DOS name skipped, long name taken", RecordBuilder().name(u"LONGNA~1.TXT", 5, 2).name(u"long name.txt", 5), true,
       "long name.txt", 5},
      {"first hard link wins", RecordBuilder().name(u"one", 30).name(u"two", 31), true, "one", 30},
      {"no name at all", RecordBuilder().resident(0x80, Bytes(10, 1)), false},
      {"named stream does not count", RecordBuilder().name(u"s", 5).resident(0x80, Bytes(9, 1), 4), true, "s", 5, 0},
      {"first unnamed data wins", RecordBuilder().name(u"d", 5).resident(0x80, Bytes(9, 1)).resident(0x80, Bytes(3, 1)),
       true, "d", 5, 9},
      {"empty data lets a later one count", RecordBuilder().name(u"z", 5).resident(0x80, {}).resident(0x80, Bytes(3, 1)),
       true, "z", 5, 3},
      {"name across a sector tail", RecordBuilder().resident(0x40, Bytes(440, 0)).name(long_name, 5), true,
       std::string(200, 'n') + "-end", 5},
  };
  for (const auto& c : cases) {
    Bytes bytes = c.record.build();
    const auto d = mft::decode_record(bytes.data(), bytes.size());
    EXPECT_EQ(d.has_name, c.has_name) << c.what;
    if (!d.has_name || !c.has_name) continue;
    EXPECT_EQ(name_of(d), c.name) << c.what;
    EXPECT_EQ(d.parent, c.parent) << c.what;
    EXPECT_EQ(d.size, c.size) << c.what;
    EXPECT_EQ(d.is_dir, c.is_dir) << c.what;
  }
}

TEST(MftRecord, MalformedAttributesAreReadNoFurther) {
  // A data attribute whose 56-byte header the record cannot hold: size 0.
  {
    RecordBuilder b(512);
    b.name(u"short", 5);
    const std::size_t at = 512 - 40;
    Bytes pad(at - b.end(), 0);
    put32(pad, 0, 0x40);
    put32(pad, 4, static_cast<std::uint32_t>(pad.size()));
    b.attribute(pad);
    Bytes data(40, 0);
    put32(data, 0, 0x80);
    put32(data, 4, 40);
    data[8] = 1;
    b.attribute(data);
    Bytes bytes = b.build();
    bytes.resize(1024);
    put64(bytes, at + 48, 999);  // where the size would be, just past the record
    const auto d = mft::decode_record(bytes.data(), 512);
    ASSERT_TRUE(d.has_name);
    EXPECT_EQ(d.size, 0u);
  }
  // An attribute whose length runs past the record ends the walk: the name after it is never seen.
  {
    RecordBuilder b;
    Bytes broken(16, 0);
    put32(broken, 0, 0x40);
    put32(broken, 4, 4096);
    b.attribute(broken);
    Bytes bytes = b.build();
    EXPECT_FALSE(mft::decode_record(bytes.data(), bytes.size()).has_name);
  }
  // A name whose declared length passes the record's end is not taken.
  {
    Bytes bytes = RecordBuilder(512).name(u"x", 5).build();
    bytes[56 + 24 + 64] = 255;
    EXPECT_FALSE(mft::decode_record(bytes.data(), bytes.size()).has_name);
  }
  // Too short to hold a record header, or no signature.
  Bytes tiny = RecordBuilder().name(u"x", 5).build();
  EXPECT_FALSE(mft::decode_record(tiny.data(), 30).has_name);
  tiny[0] = 'B';
  EXPECT_FALSE(mft::decode_record(tiny.data(), tiny.size()).has_name);
}

// ---- the reader over a volume in memory ---------------------------------------------------

constexpr std::uint32_t kCluster = 512;
constexpr std::uint32_t kRecord = 1024;

// A volume in memory; reads may be made to fail or to wait at a given offset.
class MemoryVolume : public mft::VolumeSource {
 public:
  Bytes disk;
  Bytes record0;
  std::uint32_t cluster = kCluster;
  std::uint32_t record_segment = kRecord;
  std::optional<std::uint32_t> record0_length;  // record 0 cut or padded to this length
  bool fail_geometry = false;
  bool fail_file_record = false;
  std::optional<std::uint64_t> fail_read_at;
  mft::ReadFailure failure = mft::ReadFailure::read;
  std::optional<std::uint64_t> short_read_at;  // returns 0 bytes there
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;
  std::function<void(std::uint64_t)> on_read;

  std::optional<mft::VolumeGeometry> geometry() override {
    if (fail_geometry) return std::nullopt;
    return mft::VolumeGeometry{cluster, record_segment, 0};
  }
  std::optional<std::vector<std::uint8_t>> table_record() override {
    if (fail_file_record) return std::nullopt;
    Bytes record = record0;
    if (record0_length) record.resize(*record0_length);
    return record;
  }
  mft::ReadResult read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
    if (on_read) on_read(offset);
    reads.emplace_back(offset, length);
    auto at = [offset](std::optional<std::uint64_t> where) { return where && offset >= *where && offset < *where + 512; };
    if (at(fail_read_at)) return {0, failure};
    if (at(short_read_at)) return {0, mft::ReadFailure::none};
    // Half of what was asked, to prove the reader keeps reading until the block is full.
    const std::size_t n = std::min<std::size_t>(std::max<std::size_t>(length / 2, 1), disk.size() - offset);
    std::memcpy(buffer, disk.data() + offset, n);
    return {n, mft::ReadFailure::none};
  }
};

// Encodes runs given as (relative offset in clusters or nullopt for sparse, length in clusters).
Bytes encode_runs(const std::vector<std::pair<std::optional<std::int64_t>, std::uint64_t>>& runs) {
  Bytes out;
  for (const auto& [offset, length] : runs) {
    out.push_back(offset ? 0x42 : 0x02);
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    if (offset) {
      const auto v = static_cast<std::uint64_t>(*offset);
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  }
  out.push_back(0);
  return out;
}

struct Layout {
  // Data runs of $MFT: (offset or sparse, clusters)
  std::vector<std::pair<std::optional<std::int64_t>, std::uint64_t>> runs;
  std::vector<Bytes> records;  // record 0 first
};

// Writes the records one after another into the extents the runs describe.
MemoryVolume make_volume(Layout layout) {
  MemoryVolume v;
  v.disk.assign(1 << 20, 0);
  RecordBuilder zero;
  zero.name(u"$MFT", 5).nonresident_data(layout.records.size() * kRecord, encode_runs(layout.runs));
  layout.records.insert(layout.records.begin(), zero.build());
  v.record0 = layout.records.front();
  Bytes table;
  for (const auto& r : layout.records) table.insert(table.end(), r.begin(), r.end());
  std::int64_t start = 0;
  std::size_t used = 0;
  for (const auto& [offset, clusters] : layout.runs) {
    if (!offset) continue;
    start += *offset;
    const std::size_t bytes = std::min<std::size_t>(clusters * kCluster, table.size() - used);
    std::memcpy(v.disk.data() + start * kCluster, table.data() + used, bytes);
    used += bytes;
  }
  return v;
}

struct Listed {
  std::uint64_t id, parent, size;
  bool is_dir;
  std::string name;
  bool operator==(const Listed&) const = default;
};
std::vector<Listed> listed(const EntryList& entries) {
  std::vector<Listed> out;
  for (std::size_t i = 0; i < entries.size(); ++i)
    out.push_back({entries[i].id, entries[i].parent, entries[i].size, entries[i].is_dir(), std::string(entries.name(i))});
  return out;
}

Layout scattered_table() {
  Layout layout;
  // Extent 1: clusters 1000..1002 (3 clusters: cuts record 1 in half);
  // a sparse run; extent 2 before it (negative offset): 200..204 (5 clusters, cuts again);
  // extent 3 after both: 1500..1599.
  layout.runs = {{1000, 3}, {std::nullopt, 7}, {-800, 5}, {1300, 100}};
  layout.records = {
      RecordBuilder().folder().name(u"root", 5).build(),       // 1: cut across extents 1 and 2
      RecordBuilder().flags(0).name(u"deleted", 1).build(),   // 2: not in use
      RecordBuilder().name(u"cut.txt", 1).resident(0x80, Bytes(77, 1)).build(),  // 3: ends extent 2
      RecordBuilder().base(3).name(u"ext", 1).build(),        // 4: extension record
      RecordBuilder().name(u"DOSNAM~1", 1, 2).build(),         // 5: DOS name only
      RecordBuilder().name(u"😀.bin", 1).nonresident_data(5'000'000).build(),  // 6
      // 7 and 8: a file whose data attribute sits in an extension record (attribute lists are not followed).
      RecordBuilder().name(u"fragmented.bin", 1).resident(0x20, Bytes(32, 0)).build(),
      RecordBuilder().base(7).nonresident_data(9'000'000'000).build(),
  };
  for (int i = 0; i < 40; ++i) layout.records.push_back(RecordBuilder().name(u"f" + std::u16string(1, u'a' + i % 26), 1).build());
  return layout;
}

TEST(MftReader, ReadsScatteredExtentsInRunListOrderWhateverTheBlockSize) {
  const std::size_t block_sizes[] = {512, 1024, 1536, 4096, mft::kDefaultBlockSize};
  std::vector<Listed> first;
  for (std::size_t block : block_sizes) {
    MemoryVolume volume = make_volume(scattered_table());
    std::atomic<bool> cancel{false};
    auto read = mft::read_mft_from(volume, cancel, {}, {.block_size = block});
    ASSERT_TRUE(read) << read.error().message;
    const auto got = listed(*read);
    ASSERT_GE(got.size(), 6u) << block;
    EXPECT_EQ(got[0], (Listed{0, 5, 48 * kRecord, false, "$MFT"}));
    EXPECT_EQ(got[1], (Listed{1, 5, 0, true, "root"}));
    EXPECT_EQ(got[2], (Listed{3, 1, 77, false, "cut.txt"}));
    EXPECT_EQ(got[3], (Listed{6, 1, 5'000'000, false, "\xF0\x9F\x98\x80.bin"}));
    EXPECT_EQ(got[4], (Listed{7, 1, 0, false, "fragmented.bin"}));
    EXPECT_EQ(got.size(), 5u + 40u);
    EXPECT_EQ(got.back().id, 48u);
    if (first.empty()) first = got;
    EXPECT_EQ(got, first) << "block size " << block;
    // Every block is read from where the run list puts it.
    for (const auto& [offset, length] : volume.reads)
      EXPECT_TRUE((offset >= 1000 * kCluster && offset + length <= 1003 * kCluster) ||
                  (offset >= 200 * kCluster && offset + length <= 205 * kCluster) ||
                  (offset >= 1500 * kCluster && offset + length <= 1600 * kCluster))
          << offset;
  }
}

TEST(MftReader, FailuresEndTheReadWithTheirMessage) {
  struct Case {
    const char* what;
    std::function<void(MemoryVolume&)> spoil;
    std::string message;
  };
  const std::uint64_t second_extent = 200 * kCluster;
  const Case cases[] = {
      {"geometry", [](MemoryVolume& v) { v.fail_geometry = true; }, "FSCTL_GET_NTFS_DATA 失败"},
      {"record 0", [](MemoryVolume& v) { v.fail_file_record = true; }, "FSCTL_GET_NTFS_FILE_RECORD 失败"},
      {"record longer than the largest accepted", [](MemoryVolume& v) { v.record0_length = 65536 - 11; },
       "$MFT 记录长度 65525 无效"},
      {"record length below a header", [](MemoryVolume& v) { v.record0_length = 23; }, "$MFT 记录长度 23 无效"},
      {"signature", [](MemoryVolume& v) { v.record0[0] = 'X'; }, "$MFT 记录 magic 错误"},
      {"no data attribute", [](MemoryVolume& v) { v.record0 = RecordBuilder().name(u"$MFT", 5).build(); },
       "未找到 $MFT 的 $DATA runlist"},
      {"resident data", [](MemoryVolume& v) { v.record0 = RecordBuilder().resident(0x80, Bytes(8, 1)).build(); },
       "未找到 $MFT 的 $DATA runlist"},
      {"only sparse runs",
       [](MemoryVolume& v) { v.record0 = RecordBuilder().nonresident_data(4096, encode_runs({{std::nullopt, 8}})).build(); },
       "未找到 $MFT 的 $DATA runlist"},
      {"read fails",
       [&](MemoryVolume& v) { v.fail_read_at = second_extent; },
       "MFT 读取失败: ReadFile @" + std::to_string(second_extent) + " 失败"},
      {"seek fails",
       [&](MemoryVolume& v) { v.fail_read_at = second_extent; v.failure = mft::ReadFailure::seek; },
       "MFT 读取失败: SetFilePointer(" + std::to_string(second_extent) + ") 失败"},
      {"volume ends early",
       [&](MemoryVolume& v) { v.short_read_at = second_extent + 1280; },  // after a first read of half the block
       "MFT 读取失败: ReadFile @" + std::to_string(second_extent + 1280) + " 失败"},
      // Whatever the volume throws ends the read-ahead thread, never the process.
      {"volume throws",
       [&](MemoryVolume& v) {
         v.on_read = [&](std::uint64_t offset) {
           if (offset >= second_extent) throw 7;
         };
       },
       "MFT 读取失败: 未知错误"},
  };
  for (const auto& c : cases) {
    MemoryVolume volume = make_volume(scattered_table());
    c.spoil(volume);
    std::atomic<bool> cancel{false};
    auto read = mft::read_mft_from(volume, cancel, {}, {.block_size = 4096});
    ASSERT_FALSE(read) << c.what;
    EXPECT_FALSE(read.error().cancelled) << c.what;
    EXPECT_EQ(read.error().message, c.message) << c.what;
  }

  std::atomic<bool> cancel{false};
  auto unopened = mft::read_mft("/nowhere/", cancel, {}, {.open = [](const std::string&) { return nullptr; }});
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.error().message, "无法打开卷 /nowhere/（需要管理员权限）");
}

TEST(MftReader, ProgressBetweenBlocksAtMostEvery150Ms) {
  MemoryVolume volume = make_volume(scattered_table());
  auto clock = std::chrono::steady_clock::time_point{};
  // Each look at the clock moves it 100 ms on: an event every second block.
  auto now = [&clock] { return clock += 100ms; };
  std::vector<ScanProgress> events;
  std::atomic<bool> cancel{false};
  auto read = mft::read_mft_from(volume, cancel, [&](const ScanProgress& p) { events.push_back(p); },
                                 {.block_size = 2048, .now = now});
  ASSERT_TRUE(read);
  // Extents of 1,536, 2,560 and 51,200 bytes in 2,048-byte blocks: 28 blocks, an event after every second one.
  ASSERT_EQ(events.size(), 14u);
  for (const auto& e : events) {
    EXPECT_EQ(e.phase, "mft");
    EXPECT_EQ(e.mode, "mft");
    EXPECT_EQ(e.dirs, 0u);
    EXPECT_EQ(e.current, std::optional<std::string>(""));
  }
  // bytes: position within the extent being read; files: records examined so far (1,024 bytes each).
  EXPECT_EQ(events[0].bytes, 2048u);  // second extent, first block
  EXPECT_EQ(events[0].files, 3u);     // 3,584 bytes read: the third record still cut
  EXPECT_EQ(events[1].bytes, 2048u);  // third extent, first block
  EXPECT_EQ(events[1].files, 6u);
  EXPECT_EQ(events.back().bytes, 51200u);
  EXPECT_EQ(events.back().files, 54u);
}

TEST(MftReader, CancelStopsBeforeTheNextBlock) {
  MemoryVolume volume = make_volume(scattered_table());
  test::Gate gate;
  bool first = true;
  volume.on_read = [&](std::uint64_t) {
    if (std::exchange(first, false)) gate.arrive_and_wait();
  };
  std::atomic<bool> cancel{false};
  std::expected<EntryList, mft::MftFailure> read = std::unexpected(mft::MftFailure{});
  std::thread reader([&] { read = mft::read_mft_from(volume, cancel, {}, {.block_size = 1024}); });
  gate.wait_for_arrival();
  cancel = true;
  gate.open();
  reader.join();
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().cancelled);
  // The block under way was finished; no other was started.
  EXPECT_EQ(volume.reads.front().first, 1000u * kCluster);
  for (const auto& r : volume.reads) EXPECT_LT(r.first, 1000u * kCluster + 1024) << r.first;
}

}  // namespace
}  // namespace tallowmere
