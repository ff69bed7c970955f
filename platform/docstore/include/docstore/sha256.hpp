// SHA-256 (FIPS 180-4), used to name changes by their content.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace docstore {

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  void update(const void* data, size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  Digest finish();  // the object is spent afterwards

  static Digest of(std::string_view bytes);

 private:
  void block(const uint8_t* p);

  std::array<uint32_t, 8> h_;
  std::array<uint8_t, 64> buf_{};
  size_t buffered_ = 0;
  uint64_t total_ = 0;
};

}  // namespace docstore
