/*
 * Checks that a spawned thread keeps its full name while the system gets a shortened one, cut
 * between characters.
 */
#include "brem/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

namespace {

TEST(Thread, KeepsFullNameAndCutsTheOsName) {
  std::string seen_full, seen_os;
  auto t = brem::spawn_named("cobble-export-csv", [&] {
    seen_full = std::string(brem::current_thread_name());
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen_os = buf;
  });
  ASSERT_TRUE(t);
  // The join must come before the captured strings are read, as the thread writes them.
  t->join();
  EXPECT_EQ(seen_full, "cobble-export-csv");
  // Linux allows 15 bytes plus the terminator, so the 17-byte name loses two.
  EXPECT_EQ(seen_os, "cobble-export-c");
}

TEST(Thread, OsNameNeverSplitsACharacter) {
  EXPECT_EQ(brem::os_thread_name("db-worker"), "db-worker");
  // 14 ASCII bytes then a two-byte character: the character does not fit.
  EXPECT_EQ(brem::os_thread_name("abcdefghijklmn\xC3\xA9"), "abcdefghijklmn");
}

}  // namespace
