#include "kip/runtime/allocator.h"

#include <gtest/gtest.h>

namespace kip {
namespace {

// The restart adds the huge-page heap to the user's own C library settings
// and never overrides a choice they made about it.
TEST(Allocator, HugePageTunablesKeepTheUsersSettings) {
  struct Case {
    const char* user;
    const char* restartWith;
  } cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=0", ""},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HugePageTunables(c.user), c.restartWith) << (c.user != nullptr ? c.user : "(unset)");
}

}  // namespace
}  // namespace kip
