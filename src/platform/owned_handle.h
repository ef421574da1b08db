#pragma once
// One open system handle (a descriptor on Linux, a HANDLE on Windows) owned by
// one object and closed with it; the classes of the platform interface that hold
// an open file keep theirs in one of these.

#include <cstdint>
#include <utility>

namespace tallowmere::platform {

class OwnedHandle {
 public:
  static constexpr std::intptr_t kNone = -1;

  OwnedHandle() = default;
  explicit OwnedHandle(std::intptr_t value) : value_(value) {}
  OwnedHandle(OwnedHandle&& other) noexcept : value_(std::exchange(other.value_, kNone)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      close();
      value_ = std::exchange(other.value_, kNone);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { close(); }

  std::intptr_t get() const { return value_; }
  // Gives the handle up without closing it, for an owner built from a raw handle.
  [[nodiscard]] std::intptr_t release() { return std::exchange(value_, kNone); }

 private:
  void close();  // by the system's own call; nothing when there is no handle
  std::intptr_t value_ = kNone;
};

}  // namespace tallowmere::platform
