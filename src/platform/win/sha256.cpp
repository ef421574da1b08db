#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tallowmere {
namespace {

// Opened once: the provider is safe to share between threads, and opening it is the slow part.
BCRYPT_ALG_HANDLE sha256_algorithm() {
  static BCRYPT_ALG_HANDLE algorithm = []() -> BCRYPT_ALG_HANDLE {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return nullptr;
    return handle;
  }();
  if (algorithm == nullptr) throw std::runtime_error("SHA-256 is not available");
  return algorithm;
}

BCRYPT_HASH_HANDLE new_hash() {
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(sha256_algorithm(), &hash, nullptr, 0, nullptr, 0, 0)))
    throw std::runtime_error("SHA-256 could not start");
  return hash;
}

}  // namespace

struct Sha256::Impl {
  Impl() : hash(new_hash()) {}
  ~Impl() { BCryptDestroyHash(hash); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  BCRYPT_HASH_HANDLE hash;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> bytes) {
  // BCrypt takes at most a ULONG's worth per call.
  while (!bytes.empty()) {
    const auto piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max()));
    auto* data = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data()));
    if (!BCRYPT_SUCCESS(BCryptHashData(impl_->hash, data, piece, 0))) throw std::runtime_error("SHA-256 update failed");
    bytes = bytes.subspan(piece);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  if (!BCRYPT_SUCCESS(BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0)))
    throw std::runtime_error("SHA-256 finish failed");
  // A finished hash object cannot take more data: a fresh one starts over.
  BCRYPT_HASH_HANDLE fresh = new_hash();
  BCryptDestroyHash(impl_->hash);
  impl_->hash = fresh;
  return digest;
}

}  // namespace tallowmere
