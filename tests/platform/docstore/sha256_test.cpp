/*
 * Checks the digest against published values and against itself when the input arrives in pieces,
 * then the 64-digit hex text of a ChangeHash in both directions. The helper hex() goes through
 * ChangeHash::to_string(), so the known values test that conversion as well.
 */
#include "docstore/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "docstore/change.hpp"

namespace docstore {
namespace {

std::string hex(const Sha256::Digest& d) {
  return ChangeHash{d}.to_string();
}

TEST(Sha256, KnownVectors) {
  struct Case {
    std::string in;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // 55, 56 and 64 bytes: the padding boundaries.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(Sha256::of(c.in)), c.digest) << c.in.size();
}

TEST(Sha256, PiecewiseUpdatesMatchOneShot) {
  std::string msg;
  for (int i = 0; i < 300; ++i) msg.push_back(static_cast<char>(i * 7));
  // The steps lie around the 64-byte block, so input is left over within, at and across its end;
  // substr cuts the last piece short, as with step 200: 200 bytes, then 100.
  for (size_t step : {1u, 3u, 63u, 64u, 65u, 200u}) {
    Sha256 s;
    for (size_t i = 0; i < msg.size(); i += step) s.update(std::string_view(msg).substr(i, step));
    EXPECT_EQ(s.finish(), Sha256::of(msg)) << step;
  }
}

TEST(ChangeHash, TextFormRoundTrips) {
  ChangeHash h{Sha256::of("x")};
  std::string text = h.to_string();
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(ChangeHash::from_string(text), h);
  std::string upper = text;
  // toupper is undefined for a negative char, hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ChangeHash::from_string(upper), h);
  EXPECT_FALSE(ChangeHash::from_string(text.substr(1)));
  // Again 64 characters, but g is no hex digit.
  EXPECT_FALSE(ChangeHash::from_string(text.substr(1) + "g"));
}

}  // namespace
}  // namespace docstore
