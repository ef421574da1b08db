#include "platform/win/process_user.h"

#include <vector>

namespace tallowmere::platform {
namespace {

// The token's user SID, kept in the buffer that holds it; empty when it cannot be read.
std::vector<unsigned char> token_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) buffer.clear();
  ::CloseHandle(token);
  return buffer;
}

}  // namespace

bool runs_as_this_user(HANDLE process) {
  const auto theirs = token_user(process);
  const auto ours = token_user(::GetCurrentProcess());
  if (theirs.empty() || ours.empty()) return false;
  return ::EqualSid(reinterpret_cast<const TOKEN_USER*>(theirs.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(ours.data())->User.Sid) != 0;
}

}  // namespace tallowmere::platform
