#include "platform/linux/mountinfo.h"

#include <algorithm>
#include <array>
#include <map>
#include <sstream>

#include "platform/platform.h"

namespace tallowmere::platform::linux_mounts {
namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

std::string decode_octal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && is_octal(text[i + 1]) && is_octal(text[i + 2]) &&
        is_octal(text[i + 3])) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

constexpr std::array<std::string_view, 23> kPseudo = {
    "proc",    "sysfs",      "devtmpfs",    "cgroup",    "cgroup2",     "devpts",   "mqueue",         "debugfs",
    "tracefs", "securityfs", "pstore",      "bpf",       "fusectl",     "configfs", "hugetlbfs",      "binfmt_misc",
    "autofs",  "efivarfs",   "nsfs",        "rpc_pipefs", "squashfs",   "fuse.gvfsd-fuse", "fuse.portal"};

constexpr std::array<std::string_view, 12> kNetwork = {"nfs",  "nfs4",      "cifs",       "smb3",        "smbfs",      "9p",
                                                       "ceph", "glusterfs", "davfs",      "fuse.sshfs",  "fuse.rclone", "afs"};

// FUSE subtypes that reach over the network.
constexpr std::array<std::string_view, 8> kNetworkFuse = {"fuse.s3fs",   "fuse.gcsfuse", "fuse.curlftpfs", "fuse.davfs",
                                                          "fuse.goofys", "fuse.smbnetfs", "fuse.glusterfs", "fuse.cephfs"};

bool under(std::string_view path, std::string_view folder) {
  return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

}  // namespace

std::vector<MountLine> parse_mountinfo(std::string_view text) {
  std::vector<MountLine> mounts;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    // id parent major:minor root mount-point options [optional…] - type source super-options
    auto dash = std::find(parts.begin(), parts.end(), "-");
    if (parts.size() < 7 || dash == parts.end() || dash - parts.begin() < 6 || parts.end() - dash < 3) continue;
    mounts.push_back({parts[2], decode_octal(parts[4]), decode_octal(*(dash + 1)), decode_octal(*(dash + 2))});
  }
  return mounts;
}

bool is_listed(const MountLine& mount) {
  if (std::find(kPseudo.begin(), kPseudo.end(), mount.fs_type) != kPseudo.end()) return false;
  for (std::string_view folder : {"/proc", "/sys", "/dev", "/run"})
    if (under(mount.mount_point, folder)) return false;
  return true;
}

std::uint32_t drive_type_of(std::string_view fs_type) {
  if (std::find(kNetwork.begin(), kNetwork.end(), fs_type) != kNetwork.end()) return kDriveNetwork;
  if (std::find(kNetworkFuse.begin(), kNetworkFuse.end(), fs_type) != kNetworkFuse.end()) return kDriveNetwork;
  if (fs_type == "tmpfs" || fs_type == "ramfs") return kDriveRam;
  if (fs_type == "iso9660" || fs_type == "udf") return kDriveOptical;
  return kDriveFixed;
}

std::vector<MountLine> listed_mounts(const std::vector<MountLine>& all) {
  std::map<std::string, MountLine> by_point;  // sorted by mount point; the later mount wins
  for (const auto& mount : all)
    if (is_listed(mount)) by_point[mount.mount_point] = mount;
  std::vector<MountLine> listed;
  for (auto& [point, mount] : by_point) listed.push_back(std::move(mount));
  return listed;
}

}  // namespace tallowmere::platform::linux_mounts
