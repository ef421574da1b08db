#pragma once
// A mount made for a test, taken away again before its scratch folder goes.
// Mounting needs privileges; ok() says whether it was made.
#include <sys/mount.h>

#include <filesystem>

namespace tallowmere::test {

class TestMount {
 public:
  TestMount(const std::filesystem::path& source, const std::filesystem::path& at, const char* type, unsigned long flags)
      : at_(at) {
    std::filesystem::create_directories(at);
    ok_ = ::mount(source.c_str(), at.c_str(), type, flags, nullptr) == 0;
  }
  ~TestMount() {
    if (ok_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;
  bool ok() const { return ok_; }

 private:
  std::filesystem::path at_;
  bool ok_ = false;
};

}  // namespace tallowmere::test
