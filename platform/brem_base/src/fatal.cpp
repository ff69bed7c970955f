/*
 * Prints a message to stderr and aborts, also on behalf of an Expected that is read on the wrong
 * side.
 */
#include "brem/fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include "brem/expected.hpp"

namespace brem {

void fatal(std::string_view message) {
  // A string_view need not end in a null byte, so its length goes in as the precision, which
  // printf takes as an int.
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

void fatal(std::string_view message, std::string_view detail) {
  std::fprintf(stderr, "fatal: %.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  std::abort();
}

void fatal_bad_expected_access(bool wanted_value) {
  fatal(wanted_value ? "Expected::value() called on an error"
                     : "Expected::error() called on a value");
}

}  // namespace brem
