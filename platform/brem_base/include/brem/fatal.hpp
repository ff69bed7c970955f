// Stopping the program on a broken invariant: a message on stderr, then abort.
#pragma once

#include <string_view>

namespace brem {

[[noreturn]] void fatal(std::string_view message);
[[noreturn]] void fatal(std::string_view message, std::string_view detail);

}  // namespace brem
