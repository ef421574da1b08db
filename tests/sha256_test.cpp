// SHA-256 behind platform/sha256.h against the published test vectors, whole
// and fed in pieces; the same suite runs on Linux and Windows.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "platform/sha256.h"

namespace tallowmere {
namespace {

std::string digest_of(std::string_view text, std::size_t piece) {
  Sha256 sha;
  for (std::size_t at = 0; at < text.size(); at += piece) sha.update(std::as_bytes(std::span(text.substr(at, piece))));
  return to_hex(sha.finish());
}

TEST(Sha256, PublishedVectorsWholeAndInPieces) {
  struct Case {
    std::string text;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1} << 30, std::size_t{1}, std::size_t{63}, std::size_t{4096}}) {
      if (piece == 1 && c.text.size() > 1000) continue;  // a million single-byte calls prove nothing more
      EXPECT_EQ(digest_of(c.text, piece), c.hex) << c.text.substr(0, 20) << " in pieces of " << piece;
    }
  }
}

TEST(Sha256, FinishStartsOver) {
  Sha256 sha;
  sha.update(std::as_bytes(std::span(std::string_view("something else"))));
  sha.finish();
  sha.update(std::as_bytes(std::span(std::string_view("abc"))));
  EXPECT_EQ(to_hex(sha.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_hex(sha.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace tallowmere
