#pragma once
// The shell's calls (file operations, the recycle bin, ShellExecuteEx) may hand
// work to shell extensions, which want the calling thread in a single-threaded
// COM apartment; a thread already in another apartment is left as it is.
#include <objbase.h>

namespace tallowmere::platform {

class ShellApartment {
 public:
  ShellApartment() : entered_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ShellApartment() {
    if (entered_) ::CoUninitialize();
  }
  ShellApartment(const ShellApartment&) = delete;
  ShellApartment& operator=(const ShellApartment&) = delete;

 private:
  bool entered_;
};

}  // namespace tallowmere::platform
