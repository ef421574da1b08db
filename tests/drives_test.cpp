/*
 * Tests the Linux mount handling behind the drive list. parse_mountinfo turns mountinfo text into
 * MountLine entries, and listed_mounts filters and orders them. drive_type_of maps a file-system
 * type to a numeric drive type, and is_ntfs_mount decides NTFS from the type or, for plain FUSE
 * types, from the source's boot sector. list_drives then builds DriveInfo records from
 * MountedVolume entries plus extra folders, and to_json serialises one of them.
 */
#include <gtest/gtest.h>

#include "platform/linux/mountinfo.h"
#include "platform/linux/ntfs_mount.h"
#include "scan/drives.h"
#include "test_support.h"

namespace tallowmere {
namespace {

using platform::linux_mounts::MountLine;

// The sample mixes kernel pseudo file systems, a mount point with an octal-escaped space, two
// mounts stacked on /data, a read-only squashfs, a FUSE mount and a last line that cannot be
// parsed.
constexpr const char* kMountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys rw shared:2 - sysfs sysfs rw\n"
    "25 24 0:23 / /sys/fs/cgroup rw shared:3 - cgroup2 cgroup2 rw\n"
    "26 22 0:5 / /dev rw shared:4 - devtmpfs udev rw\n"
    "27 22 0:24 / /run rw shared:5 - tmpfs tmpfs rw\n"
    "28 27 0:25 / /run/user/1000 rw shared:6 - tmpfs tmpfs rw\n"
    "29 22 8:17 / /media/My\\040Disk rw shared:7 - vfat /dev/sdb1 rw\n"
    "30 22 0:40 / /mnt/share rw shared:8 - cifs //server/share rw\n"
    "31 22 0:41 / /tmp rw shared:9 - tmpfs tmpfs rw\n"
    "32 22 7:0 / /mnt/iso ro shared:10 - iso9660 /dev/loop0 ro\n"
    "33 22 8:33 / /data rw shared:11 - ext4 /dev/sdc1 rw\n"
    "34 22 8:49 / /data rw shared:12 - ntfs3 /dev/sdd1 rw\n"
    "35 22 0:50 / /snap/core/1 ro - squashfs /dev/loop1 ro\n"
    "36 22 0:51 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
    "garbage line\n";

TEST(DriveMounts, ParseFilterAndClassify) {
  auto all = platform::linux_mounts::parse_mountinfo(kMountinfo);
  // Sixteen lines go in and fifteen entries come out, so only the trailing garbage line is
  // dropped.
  ASSERT_EQ(all.size(), 15u);
  // The device field holds the major:minor pair, 8:17, not the source /dev/sdb1.
  EXPECT_EQ(all[7].mount_point, "/media/My Disk");
  EXPECT_EQ(all[7].device, "8:17");

  auto listed = platform::linux_mounts::listed_mounts(all);
  std::vector<std::string> points;
  for (const auto& m : listed) points.push_back(m.mount_point + " " + m.fs_type);
  // The expected list drops /proc, /sys, cgroup2, devtmpfs, the two /run tmpfs mounts and the
  // squashfs, but keeps /tmp tmpfs. Of the two /data mounts, only the ntfs3 one that comes later
  // stays.
  EXPECT_EQ(points, (std::vector<std::string>{"/ ext4", "/data ntfs3", "/home/u/remote fuse.sshfs", "/media/My Disk vfat",
                                              "/mnt/iso iso9660", "/mnt/share cifs", "/tmp tmpfs"}));
}

TEST(DriveMounts, DriveTypes) {
  // Block-device types, fuseblk included, share one code. Network and remote FUSE types share a
  // second, memory-backed types a third, and optical formats a fourth.
  const std::pair<const char*, unsigned> cases[] = {{"ext4", 3},  {"btrfs", 3},      {"ntfs3", 3}, {"fuseblk", 3},
                                                    {"nfs4", 4},  {"cifs", 4},       {"9p", 4},    {"fuse.sshfs", 4},
                                                    {"tmpfs", 6}, {"ramfs", 6},      {"udf", 5},   {"iso9660", 5}};
  for (const auto& [type, code] : cases) EXPECT_EQ(platform::linux_mounts::drive_type_of(type), code) << type;
}

TEST(DriveMounts, NtfsByTypeOrForFuseBySource) {
  test::ScratchDir dir;
  // The least of an NTFS boot sector: the name, 512-byte sectors, 8 per cluster, 1 KiB records.
  std::string boot(512, '\0');
  // Offset 3 holds the eight-byte name, padded with spaces.
  boot.replace(3, 8, "NTFS    ");
  // Bytes 11 and 12 are the little-endian sector size, so setting only the high byte gives 2 × 256
  // = 512.
  boot[12] = 2;
  boot[13] = 8;
  // Read as a signed byte, 0xF6 is -10, and a negative value means 2^10 = 1024 bytes per record.
  boot[64] = static_cast<char>(0xF6);
  test::write_text(dir.path() / "ntfs.img", boot);
  // All zeros, so this image fails the name check and counts as not NTFS.
  test::write_text(dir.path() / "ext.img", std::string(4096, '\0'));
  const std::string ntfs_image = (dir.path() / "ntfs.img").string();
  const std::string ext_image = (dir.path() / "ext.img").string();
  const std::string missing = (dir.path() / "gone.img").string();

  const struct {
    MountLine mount;
    bool ntfs;
  } cases[] = {
      {{"0:0", "/mnt/a", "ntfs3", "/dev/sdz9"}, true},
      {{"0:0", "/mnt/a", "ntfs", "/dev/sdz9"}, true},
      {{"0:0", "/mnt/a", "fuseblk", ntfs_image}, true},
      {{"0:0", "/mnt/a", "fuse", ntfs_image}, true},
      {{"0:0", "/mnt/a", "fuse", ext_image}, false},
      {{"0:0", "/mnt/a", "fuseblk", missing}, false},  // no source and no udev record
      {{"0:0", "/mnt/a", "fuse.sshfs", "u@host:"}, false},
      {{"0:0", "/mnt/a", "ext4", ntfs_image}, false},  // the type decides for kernel file systems
  };
  // Kernel types decide by name alone. Only fuseblk and fuse look at the source file, and
  // fuse.sshfs never counts as NTFS.
  for (const auto& c : cases)
    EXPECT_EQ(platform::linux_mounts::is_ntfs_mount(c.mount), c.ntfs) << c.mount.fs_type << " " << c.mount.source;
}

TEST(DriveList, NetworkDrivesFollowTheSettingAndExtraFoldersComeLast) {
  std::vector<platform::MountedVolume> volumes = {
      {"/", "ext4", "/dev/sda1", platform::kDriveFixed, "root", false},
      {"/data", "ntfs3", "/dev/sdd1", platform::kDriveFixed, "", true},
      {"/mnt/share", "cifs", "//s/x", platform::kDriveNetwork, "", false},
      // Only a fixed drive offers the table reader.
      {"/media/usb", "ntfs", "/dev/sdb1", platform::kDriveRemovable, "USB", true},
  };
  auto letters = [](const std::vector<DriveInfo>& drives) {
    std::string text;
    // A star marks each drive that list_drives reports as NTFS.
    for (const auto& d : drives) text += d.letter + (d.is_ntfs ? "*" : "") + " ";
    return text;
  };
  // With the flag true, the cifs share is left out, and the extra folders follow the mounts in the
  // order given.
  EXPECT_EQ(letters(list_drives(volumes, {"/srv/a", "/srv/b"}, true)), "/ /data* /media/usb /srv/a /srv/b ");
  auto all = list_drives(volumes, {}, false);
  EXPECT_EQ(letters(all), "/ /data* /mnt/share /media/usb ");
  // all[2] is the cifs share, kept because the flag is false.
  EXPECT_EQ(all[2].drive_type, 4u);
  EXPECT_EQ(all[3].label, "USB");
  // A folder that does not exist is still listed. Its label is the last path component, and its
  // sizes stay zero.
  auto extra = list_drives({}, {"/no/such/folder"}, true);
  ASSERT_EQ(extra.size(), 1u);
  EXPECT_EQ(extra[0].label, "folder");
  EXPECT_EQ(extra[0].total_bytes, 0u);  // the space query failed
  EXPECT_EQ(dump_compact(to_json(extra[0])),
            R"({"letter":"/no/such/folder","drive_type":3,"total_bytes":0,"free_bytes":0,"is_ntfs":false,"label":"folder"})");
}

}  // namespace
}  // namespace tallowmere
