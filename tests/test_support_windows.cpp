// The Windows side of the test helpers: variables, access lists and the scratch
// environment. The program finds its folders through the shell's known folders,
// which follow the user's "User Shell Folders" registry values rather than the
// environment; those are the user's, shared by every process, so a named mutex
// lets one ScratchEnv at a time change them (the same thread may nest them).
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <optional>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/win/wide.h"
#include "test_support.h"

namespace tallowmere::test {
namespace {

constexpr const wchar_t* kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

struct RegistryValue {
  DWORD type = 0;
  std::vector<BYTE> data;
};

std::optional<RegistryValue> read_value(HKEY key, const wchar_t* name) {
  RegistryValue value;
  DWORD size = 0;
  if (::RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  value.data.resize(size);
  if (::RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  value.data.resize(size);
  return value;
}

void write_value(HKEY key, const wchar_t* name, const std::optional<RegistryValue>& value) {
  if (!value) {
    ::RegDeleteValueW(key, name);
    return;
  }
  ::RegSetValueExW(key, name, 0, value->type, value->data.data(), static_cast<DWORD>(value->data.size()));
}

RegistryValue folder_value(const std::filesystem::path& folder) {
  const std::wstring& text = folder.native();
  const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  return {REG_EXPAND_SZ, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t))};
}

// The user's own values, kept here by the outermost ScratchEnv while it runs: a
// test that crashed leaves them here, and the next one puts them back, instead
// of taking the crashed test's scratch folders for the user's.
constexpr const wchar_t* kKeptFolders = L"Software\\Tallowmere tests\\User Shell Folders";
constexpr DWORD kWasMissing = REG_NONE;

std::optional<RegistryValue> kept_or_current(HKEY kept, HKEY current, const wchar_t* name) {
  if (auto value = read_value(kept, name)) {
    if (value->type == kWasMissing) return std::nullopt;
    return value;
  }
  auto value = read_value(current, name);
  write_value(kept, name, value ? *value : RegistryValue{kWasMissing, {}});
  return value;
}

int nesting = 0;  // ScratchEnvs alive in this process; guarded by the named mutex

std::optional<std::wstring> read_variable(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// The user this process runs as, from its token.
std::vector<BYTE> process_user() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  const bool read = size != 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  ::CloseHandle(token);
  return read ? user : std::vector<BYTE>{};
}

}  // namespace

void set_env(const std::string& name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableW(platform::to_wide(name).c_str(), value ? platform::to_wide(*value).c_str() : nullptr);
}

bool private_to_user(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (dacl == nullptr || !::GetSecurityDescriptorControl(descriptor, &control, &revision)) return false;
  // Protected: nothing inherited from the folders above adds other users.
  if (!(control & SE_DACL_PROTECTED) || dacl->AceCount != 1) return false;
  void* ace = nullptr;
  if (!::GetAce(dacl, 0, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
  const auto user = process_user();
  if (user.empty()) return false;
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  return ::EqualSid(&allowed->SidStart, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid) != 0;
}

bool files_keep_access_lists() {
  // Asked once: a file made with the one-entry list private_to_user looks for.
  static const bool kept = [] {
    const auto user = process_user();
    wchar_t* sid = nullptr;
    if (user.empty() || !::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &sid))
      return false;
    const std::wstring text = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
      return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const auto probe = std::filesystem::temp_directory_path() / ("tallowmere-acl-" + platform::random_hex(6));
    const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, 0, nullptr);
    ::LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    const bool answer = private_to_user(probe);
    ::DeleteFileW(probe.c_str());
    return answer;
  }();
  return kept;
}

struct ScratchEnv::Saved {
  HANDLE turn = nullptr;  // the named mutex, held while the user's folders point here
  HKEY shell_folders = nullptr;
  std::vector<std::pair<const wchar_t*, std::optional<RegistryValue>>> folders;
  std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> variables;
};

ScratchEnv::ScratchEnv() : saved_(std::make_unique<Saved>()) {
  Saved& saved = *saved_;
  saved.turn = ::CreateMutexW(nullptr, FALSE, L"Local\\tallowmere-test-scratch-env");
  if (saved.turn == nullptr) throw std::runtime_error("CreateMutexW failed");
  // WAIT_ABANDONED: a test that held it crashed; the user's folders are still kept (kKeptFolders).
  if (::WaitForSingleObject(saved.turn, INFINITE) == WAIT_FAILED) throw std::runtime_error("waiting for the scratch environment failed");
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &saved.shell_folders, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot open the user's shell folders");

  std::filesystem::create_directories(temp_dir());
  // The Downloads folder is left missing, so saved files go to home, as on Linux.
  const std::pair<const wchar_t*, std::filesystem::path> folders[] = {
      {L"AppData", root() / "config"},
      {L"Local AppData", root() / "data"},
      {L"{374DE290-123F-4565-9164-39C4925E467B}", root() / "Downloads"},
  };
  HKEY kept = nullptr;
  if (nesting == 0 && ::RegCreateKeyExW(HKEY_CURRENT_USER, kKeptFolders, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                        nullptr, &kept, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot keep the user's shell folders");
  for (const auto& [name, folder] : folders) {
    // An inner ScratchEnv puts back the outer one's folders.
    saved.folders.emplace_back(name, kept ? kept_or_current(kept, saved.shell_folders, name)
                                          : read_value(saved.shell_folders, name));
    write_value(saved.shell_folders, name, folder_value(folder));
  }
  if (kept) ::RegCloseKey(kept);
  ++nesting;
  const std::pair<const wchar_t*, std::filesystem::path> variables[] = {
      {L"USERPROFILE", root()}, {L"TEMP", temp_dir()}, {L"TMP", temp_dir()},
      {L"APPDATA", root() / "config"}, {L"LOCALAPPDATA", root() / "data"},
  };
  for (const auto& [name, folder] : variables) {
    saved.variables.emplace_back(name, read_variable(name));
    ::SetEnvironmentVariableW(name, folder.c_str());
  }
}

ScratchEnv::~ScratchEnv() {
  for (const auto& [name, value] : saved_->variables) ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  for (const auto& [name, value] : saved_->folders) write_value(saved_->shell_folders, name, value);
  ::RegCloseKey(saved_->shell_folders);
  if (--nesting == 0) ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tallowmere tests");
  ::ReleaseMutex(saved_->turn);
  ::CloseHandle(saved_->turn);
}

}  // namespace tallowmere::test
