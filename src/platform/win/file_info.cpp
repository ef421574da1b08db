/*
 * Reads what a file is through a handle that holds it, never following a reparse point. open_entry
 * opens the entry itself, and facts_of gathers its identity, kind and last change.
 * owned_by_current_user compares the file's owner with the process token's user and default owner.
 * The token's SIDs are read once into a function-local static, and every later ownership check and
 * current_user_sid reuse them.
 */
#include "platform/win/file_info.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/win/handles.h"

namespace tallowmere::platform {
namespace {

// 100-nanosecond steps from 1601 to 1970.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;

// File times count 100 ns steps since 1601. Subtracting the offset and dividing by 10^7 gives Unix
// seconds, so 116444736000000000 becomes 0.
std::int64_t unix_seconds(LARGE_INTEGER time) { return (time.QuadPart - kEpochDifference) / 10000000LL; }

// A token's information of one class, in a buffer of the size the token asks for.
std::vector<std::uint8_t> token_information(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  const OwnedHandle owned = own(token);
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  // A size of zero or a failed read gives an empty vector, which makes the SID accessors below
  // return null.
  if (size == 0 || !::GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
  return buffer;
}

// The token's user and default owner, read once: neither changes while the process runs.
struct OwnerSids {
  std::vector<std::uint8_t> user = token_information(TokenUser);
  std::vector<std::uint8_t> owner = token_information(TokenOwner);

  PSID user_sid() const { return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid; }
  PSID owner_sid() const { return owner.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner; }
};

const OwnerSids& owner_sids() {
  // C++ initialises this once, even with concurrent first calls. A read that failed stays empty
  // for the rest of the run.
  static const OwnerSids sids;
  return sids;
}

}  // namespace

OwnedHandle open_entry(const std::wstring& path, DWORD access, DWORD share) {
  // FILE_FLAG_BACKUP_SEMANTICS lets folders be opened, and FILE_FLAG_OPEN_REPARSE_POINT opens a
  // link itself.
  return own(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

FileType type_of(DWORD attributes, DWORD reparse_tag) {
  const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Name surrogates count as links, file or folder. A file with any other reparse tag stays
    // regular.
    if (IsReparseTagNameSurrogate(reparse_tag)) return FileType::link;
    // A folder whose content a filter driver supplies is not entered as a plain folder.
    if (folder) return FileType::other;
  }
  return folder ? FileType::directory : FileType::regular;
}

std::expected<HandleFacts, DWORD> facts_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(handle, &info) ||
      !::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return std::unexpected(::GetLastError());
  HandleFacts facts;
  facts.identity.device = info.dwVolumeSerialNumber;
  // The volume serial and the 64-bit file index together identify the file, as device and inode
  // would.
  facts.identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  facts.identity.type = type_of(info.dwFileAttributes, tag.ReparseTag);
  facts.attributes = info.dwFileAttributes;
  // ChangeTime also moves when the record changes, so the later of the two catches both kinds of
  // change.
  facts.last_change = std::max(unix_seconds(basic.LastWriteTime), unix_seconds(basic.ChangeTime));
  return facts;
}

bool owned_by_current_user(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
    return false;
  const OwnerSids& sids = owner_sids();
  // A match with either SID counts. A null owner, or SIDs the token could not give, yield false.
  const bool ours = owner != nullptr && ((sids.user_sid() && ::EqualSid(owner, sids.user_sid())) ||
                                         (sids.owner_sid() && ::EqualSid(owner, sids.owner_sid())));
  ::LocalFree(descriptor);
  return ours;
}

std::wstring current_user_sid() {
  const PSID sid = owner_sids().user_sid();
  wchar_t* text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring out(text);
  ::LocalFree(text);
  return out;
}

}  // namespace tallowmere::platform
