/*
 * Turns SDDL text that grants the current user alone full access into a security descriptor, freed
 * with LocalFree when the object ends. The descriptor is offered both as SECURITY_ATTRIBUTES for
 * creating items and as its access list for existing ones.
 */
#include "platform/win/private_access.h"

#include <sddl.h>

#include <string>

#include "platform/win/file_info.h"

namespace tallowmere::platform {

PrivateAccess::PrivateAccess(bool folder) {
  const std::wstring sid = current_user_sid();
  // With no SID, descriptor_ stays null, so attributes() and dacl() both answer nullptr.
  if (sid.empty()) return;
  // P: inherit nothing from above; FA: full access; OICI: passed on to files and folders inside.
  const std::wstring text = std::wstring(L"D:P(A;") + (folder ? L"OICI" : L"") + L";FA;;;" + sid + L")";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
    // Kept null so the destructor frees nothing and both accessors report no descriptor.
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

PrivateAccess::~PrivateAccess() {
  if (descriptor_) ::LocalFree(descriptor_);
}

PACL PrivateAccess::dacl() const {
  if (!descriptor_) return nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  // The list points into descriptor_ and is valid only while this object lives.
  if (!::GetSecurityDescriptorDacl(descriptor_, &present, &list, &defaulted) || !present) return nullptr;
  return list;
}

}  // namespace tallowmere::platform
