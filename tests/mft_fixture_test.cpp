// The table reader against real volumes made by mkntfs and filled through
// ntfs-3g (scripts/make-ntfs-fixtures), and the scan session's use of it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "commands/scan_session.h"
#include "log/log.h"
#include "platform/platform.h"
#include "scan/mft/mft_reader.h"
#include "test_support.h"

namespace tallowmere {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures" / "ntfs";
const char* const kImages[] = {"basic", "small-clusters"};

// The image decompressed into `folder`.
std::string unpack(const std::string& name, const std::filesystem::path& folder) {
  const auto image = folder / (name + ".img");
  const std::string command = "xz -dc '" + (kFixtures / (name + ".img.xz")).string() + "' > '" + image.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return image.string();
}

struct Listing {
  std::map<std::string, std::uint64_t> files;  // relative path → size
  std::set<std::string> folders;
};

// `scan --list` lines with `root` cut off the paths ("." is the root itself).
Listing parse_listing(const std::string& text, const std::string& root) {
  Listing out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto a = line.find('\t');
    const auto b = line.find('\t', a + 1);
    std::string path = line.substr(b + 1);
    if (!root.empty()) path = path == root ? "." : path.substr(root.size() + 1);
    if (line[a + 1] == 'd')
      out.folders.insert(path);
    else
      out.files[path] = std::stoull(line.substr(0, a));
  }
  return out;
}

std::string run_cli(const std::vector<std::string>& args, int* code = nullptr) {
  std::vector<std::string> argv{TALLOWMERE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  test::ChildProcess child(argv);
  std::string out;
  while (auto line = child.read_line(std::chrono::minutes(2))) out += *line + "\n";
  const auto status = child.wait();
  if (code) *code = status.value_or(-1);
  return out;
}

bool is_system_path(const std::string& path) { return path.starts_with("$"); }

TEST(MftFixtures, TableListingMatchesTheWalkOverTheMount) {
  test::ScratchEnv env;
  for (const char* name : kImages) {
    SCOPED_TRACE(name);
    const std::string image = unpack(name, env.root());
    int code = 0;
    // The recorded walk lists lengths.
    const Listing table = parse_listing(run_cli({"scan", image, "--mft", "--list", "--apparent"}, &code), image);
    ASSERT_EQ(code, 0);
    const Listing walked = parse_listing(test::read_text(kFixtures / (std::string(name) + ".list")), "");
    ASSERT_FALSE(walked.files.empty());

    // The differences, by design:
    // 1. system files live in the table's tree: $MFT, $Bitmap… at the root, $Extend and what it holds.
    for (const char* system : {"$MFT", "$Bitmap", "$LogFile", "$UpCase"}) EXPECT_TRUE(table.files.contains(system)) << system;
    EXPECT_TRUE(table.folders.contains("$Extend"));
    // 2. a file with two hard links counts once, under one of its names.
    const bool first = table.files.contains("docs/report.txt"), second = table.files.contains("archive/report-link.txt");
    EXPECT_NE(first, second);
    // 3. a file whose data attribute sits in an extension record has size 0 (none here; see the
    //    hand-built table in mft_reader_test.cpp).

    Listing expected = walked;
    expected.files.erase(first ? "archive/report-link.txt" : "docs/report.txt");
    Listing got;
    for (const auto& [path, size] : table.files)
      if (!is_system_path(path)) got.files[path] = size;
    for (const auto& path : table.folders)
      if (!is_system_path(path)) got.folders.insert(path);
    EXPECT_EQ(got.files, expected.files);
    EXPECT_EQ(got.folders, expected.folders);
    // What the volumes hold, so a regenerated fixture cannot lose it unnoticed.
    EXPECT_EQ(expected.files.at("emoji-\xF0\x9F\x98\x80.txt"), 6u);
    EXPECT_TRUE(expected.files.contains("中文目录/文件.txt"));
    EXPECT_EQ(expected.files.at("sparse.bin"), 5u << 20);
    EXPECT_EQ(expected.files.at("empty.txt"), 0u);
    EXPECT_FALSE(table.folders.contains("gone"));
    EXPECT_GT(expected.files.size(), 100u);
  }
}

// Mounts an image through ntfs-3g for the test's length (root and /dev/fuse needed).
class NtfsMount {
 public:
  NtfsMount(const std::string& image, const std::filesystem::path& at) : at_(at.string()) {
    std::filesystem::create_directories(at);
    ok_ = std::system("command -v ntfs-3g >/dev/null 2>&1") == 0 && std::filesystem::exists("/dev/fuse") &&
          std::system(("ntfs-3g '" + image + "' '" + at_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~NtfsMount() {
    if (ok_) (void)std::system(("umount '" + at_ + "'").c_str());
  }
  NtfsMount(const NtfsMount&) = delete;
  NtfsMount& operator=(const NtfsMount&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string at_;
  bool ok_ = false;
};

// What ntfs-3g reports for data resident in its file record: the value's length
// rounded to 8 bytes, counted in whole 512-byte blocks. The table counts such
// data as taking no clusters, which is what it takes of the disk.
std::uint64_t resident_blocks_as_mounted(std::uint64_t length) { return (((length + 7) / 8 * 8) + 511) / 512 * 512; }

// Disk usage of every file and folder from the table against the walk of the
// same volume through ntfs-3g; a file with two names counts once in both.
TEST(MftFixtures, AllocatedSizesMatchTheWalkOfTheMount) {
  for (const char* name : kImages) {
    SCOPED_TRACE(name);
    test::ScratchEnv env;
    const std::string image = unpack(name, env.root());
    int code = 0;
    const Listing table = parse_listing(run_cli({"scan", image, "--mft", "--list"}, &code), image);
    ASSERT_EQ(code, 0);
    const Listing lengths = parse_listing(run_cli({"scan", image, "--mft", "--list", "--apparent"}, &code), image);
    const auto mount = env.root() / "mnt";
    NtfsMount mounted(image, mount);
    if (!mounted.ok()) GTEST_SKIP() << "ntfs-3g cannot mount here";
    const Listing walked = parse_listing(run_cli({"scan", mount.string(), "--list"}, &code), mount.string());
    ASSERT_EQ(code, 0);

    std::size_t compared = 0, resident = 0, sparse = 0;
    for (const auto& [path, disk] : walked.files) {
      if (path == "docs/report.txt" || path == "archive/report-link.txt") continue;  // below
      ASSERT_TRUE(table.files.contains(path)) << path;
      const std::uint64_t length = lengths.files.at(path);
      ++compared;
      if (table.files.at(path) == 0 && length > 0) {
        ++resident;
        EXPECT_EQ(disk, resident_blocks_as_mounted(length)) << path << " of " << length << " bytes";
        continue;
      }
      EXPECT_EQ(table.files.at(path), disk) << path;
      sparse += disk < length;
    }
    EXPECT_GT(compared, 100u);
    EXPECT_GT(resident, 0u);
    EXPECT_EQ(sparse, 1u);  // sparse.bin: one cluster of its 5 MiB
    // The two names: one carries the file, the other nothing, in both readers.
    const std::uint64_t a = walked.files.at("docs/report.txt"), b = walked.files.at("archive/report-link.txt");
    EXPECT_EQ(std::min(a, b), 0u);
    const std::uint64_t in_table = table.files.contains("docs/report.txt") ? table.files.at("docs/report.txt")
                                                                           : table.files.at("archive/report-link.txt");
    EXPECT_EQ(std::max(a, b), in_table == 0 ? resident_blocks_as_mounted(18) : in_table);
  }
}

TEST(MftFixtures, ReadsTheSameWhateverTheBlockSize) {
  test::ScratchEnv env;
  const std::string image = unpack("small-clusters", env.root());
  std::atomic<bool> cancel{false};
  auto whole = mft::read_mft(image, cancel, {});
  auto blocks = mft::read_mft(image, cancel, {}, {.block_size = 4096});  // the table spans dozens of blocks
  ASSERT_TRUE(whole) << whole.error().message;
  ASSERT_TRUE(blocks) << blocks.error().message;
  ASSERT_EQ(whole->size(), blocks->size());
  for (std::size_t i = 0; i < whole->size(); ++i) {
    EXPECT_EQ((*whole)[i].id, (*blocks)[i].id);
    EXPECT_EQ(whole->name(i), blocks->name(i));
  }
}

TEST(MftVolumes, OnlyWholeNtfsVolumesAreNtfs) {
  test::ScratchEnv env;
  const std::string image = unpack("basic", env.root());
  test::write_text(env.root() / "plain.img", std::string(4096, '\0'));
  const struct {
    std::string path;
    bool ntfs;
  } cases[] = {
      {image, true},
      {(env.root() / "plain.img").string(), false},  // a file, but not NTFS
      {env.root().string(), false},                  // a folder that is not a mount root
      {(env.root() / "missing").string(), false},
      {"/proc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::is_ntfs_volume(c.path), c.ntfs) << c.path;
}

// Through a real ntfs-3g mount (root and /dev/fuse needed; skipped elsewhere).
TEST(MftVolumes, MountRootIsReadThroughItsSource) {
  if (std::system("command -v ntfs-3g >/dev/null 2>&1") != 0 || !std::filesystem::exists("/dev/fuse"))
    GTEST_SKIP() << "no ntfs-3g or FUSE";
  test::ScratchEnv env;
  const std::string image = unpack("basic", env.root());
  const auto mount = env.root() / "mnt";
  std::filesystem::create_directories(mount);
  if (std::system(("ntfs-3g '" + image + "' '" + mount.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "ntfs-3g cannot mount here";
  struct Unmount {
    std::string path;
    ~Unmount() { (void)std::system(("umount '" + path + "'").c_str()); }
  } unmount{mount.string()};

  EXPECT_TRUE(platform::is_ntfs_volume(mount.string()));
  EXPECT_TRUE(platform::is_ntfs_volume(mount.string() + "/"));
  EXPECT_FALSE(platform::is_ntfs_volume((mount / "a").string()));  // a subfolder is walked

  std::atomic<bool> cancel{false};
  auto table = run_scan(mount.string(), true, cancel, {});
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->result->mode, "mft");
  EXPECT_GT(table->result->total_bytes, 0u);
  auto sub = run_scan((mount / "a").string(), true, cancel, {});
  ASSERT_TRUE(sub) << sub.error();
  EXPECT_EQ(sub->result->mode, "walk");
  EXPECT_EQ(sub->result->file_count, 3u);
}

TEST(MftSession, ImageIsItsOwnRootWithoutSpaceFigures) {
  test::ScratchEnv env;
  const std::string image = unpack("basic", env.root());
  std::atomic<bool> cancel{false};
  auto scan = run_scan(image, true, cancel, {});
  ASSERT_TRUE(scan) << scan.error();
  EXPECT_EQ(scan->result->mode, "mft");
  EXPECT_EQ(scan->result->drive, image);
  EXPECT_EQ(scan->result->nodes[0].path, image);
  EXPECT_EQ(scan->result->total_bytes, 0u);
  EXPECT_EQ(scan->result->free_bytes, 0u);
  EXPECT_GT(scan->result->file_count, 300u);

  // Without the table reader an image is not a folder to walk.
  EXPECT_FALSE(run_scan(image, false, cancel, {}));
}

TEST(MftSession, TableErrorsFallBackToTheWalkExceptOnAnImage) {
  test::ScratchEnv env;
  // An image whose table is gone: NTFS boot sector, zeroed records.
  const std::string image = unpack("basic", env.root());
  {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    std::string boot(512, '\0');
    f.read(boot.data(), 512);
    std::uint64_t cluster_of_table;
    std::memcpy(&cluster_of_table, boot.data() + 48, 8);
    f.seekp(static_cast<std::streamoff>(cluster_of_table * 4096));
    f.write(std::string(4096, '\0').data(), 4096);
  }
  std::atomic<bool> cancel{false};
  auto broken = run_scan(image, true, cancel, {});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "$MFT 记录 magic 错误");

  // A folder whose table cannot be read is walked, and the mode says so.
  const auto folder = env.root() / "tree";
  test::write_text(folder / "a.txt", "abc");
  mft::MftOptions failing{.open = [](const std::string&) { return nullptr; }, .is_ntfs = [](const std::string&) { return true; }};
  ASSERT_TRUE(log::start_logging(env.root() / "logs", "warn"));
  auto walked = run_scan(folder.string(), true, cancel, {}, {}, failing);
  log::stop_logging();
  ASSERT_TRUE(walked) << walked.error();
  EXPECT_EQ(walked->result->mode, "walk");
  EXPECT_EQ(walked->result->file_count, 1u);
  const auto logs = test::files_starting_with(env.root() / "logs", "tallowmere.log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(test::read_text(logs[0]).find("tallowmere_lib::scan"), std::string::npos);
  EXPECT_NE(test::read_text(logs[0]).find("MFT 直读失败，降级遍历扫描: 无法打开卷 " + folder.string() + "/（需要管理员权限）"),
            std::string::npos)
      << test::read_text(logs[0]);
}

TEST(MftSession, CancelDuringTheTableEndsWithoutAWalk) {
  test::ScratchEnv env;
  const std::string image = unpack("basic", env.root());
  const auto folder = env.root() / "tree";
  test::write_text(folder / "a.txt", "abc");

  std::mutex mutex;
  std::condition_variable changed;
  bool opening = false, released = false;
  std::atomic<int> listed{0};
  WalkOptions walk;
  walk.list = [&](const std::string& path, platform::Listing& out) {
    ++listed;
    return platform::list_directory(path, out);
  };
  // The volume opens only when the test says so, by then with the flag raised.
  mft::MftOptions blocking{.open =
                               [&](const std::string&) {
                                 std::unique_lock lock(mutex);
                                 opening = true;
                                 changed.notify_all();
                                 changed.wait(lock, [&] { return released; });
                                 return platform::open_volume(image);
                               },
                           .is_ntfs = [](const std::string&) { return true; }};
  std::atomic<bool> cancel{false};
  std::expected<ScanSuccess, std::string> scan;
  std::thread worker([&] { scan = run_scan(folder.string(), true, cancel, {}, walk, blocking); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return opening; });
    cancel = true;
    released = true;
    changed.notify_all();
  }
  worker.join();
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error(), kCancelledMessage);
  EXPECT_EQ(listed, 0);
}

}  // namespace
}  // namespace tallowmere
