// Big-endian readers for PostgreSQL's binary transfer format. Callers check
// the length first; these never read outside [offset, offset + width).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cobble {

inline uint16_t read_be_u16(std::string_view bytes, size_t offset) {
  auto b = [&](size_t i) {
    // Going through unsigned char keeps a byte such as 0xff at 255 instead of sign-extending it.
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset + i]));
  };
  // The first byte is the high one on any host: 01 02 gives 258.
  return static_cast<uint16_t>((b(0) << 8) | b(1));
}

inline uint32_t read_be_u32(std::string_view bytes, size_t offset) {
  uint32_t v = 0;
  // Each step moves the earlier bytes up by eight bits, so 00 00 01 2c ends as 300.
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return v;
}

inline uint64_t read_be_u64(std::string_view bytes, size_t offset) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return v;
}

// The signed readers reinterpret the same bits as two's complement: ff fe gives -2.
inline int16_t read_be_i16(std::string_view bytes, size_t offset) {
  return static_cast<int16_t>(read_be_u16(bytes, offset));
}
inline int32_t read_be_i32(std::string_view bytes, size_t offset) {
  return static_cast<int32_t>(read_be_u32(bytes, offset));
}
inline int64_t read_be_i64(std::string_view bytes, size_t offset) {
  return static_cast<int64_t>(read_be_u64(bytes, offset));
}

}  // namespace cobble
