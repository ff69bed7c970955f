/*
 * Starts threads that keep their full name in a thread-local string and give the system a
 * shortened one.
 */
#include "brem/thread.hpp"

#include <pthread.h>

#include <system_error>

namespace brem {
namespace {
thread_local std::string t_name;
}

// With 14 letters and then a two-byte character, byte 15 is a continuation byte, so the cut moves
// back to 14.
std::string os_thread_name(std::string_view name) {
  size_t n = name.size() < 15 ? name.size() : 15;
  // Never leave half a UTF-8 sequence behind.
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return std::string(name.substr(0, n));
}

Expected<std::thread, std::string> spawn_named(std::string name, std::function<void()> body) {
  try {
    std::thread t([name, body = std::move(body)]() mutable {
      // Set from inside the new thread, since each thread has its own t_name.
      t_name = name;
      pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
      body();
    });
    return t;
  } catch (const std::system_error& e) {
    return unexpected(std::string(e.what()));
  }
}

std::string_view current_thread_name() {
  return t_name;
}

}  // namespace brem
