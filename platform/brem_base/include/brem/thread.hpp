// Named threads. The operating system keeps at most 15 bytes of a name; the
// full name stays readable from inside the thread through current_thread_name().
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "brem/expected.hpp"

namespace brem {

// Starts `body` on a new thread called `name`. A thread that cannot be started
// is reported as the system's error text.
Expected<std::thread, std::string> spawn_named(std::string name, std::function<void()> body);

// The full name given to spawn_named, or "" on a thread it did not start.
std::string_view current_thread_name();

// The name as the operating system stores it: at most 15 bytes, cut at a UTF-8 boundary.
std::string os_thread_name(std::string_view name);

}  // namespace brem
