// The allocator settings the server makes at start: a large block is taken from the operating system
// and given back when freed, instead of staying in a thread's heap for the life of the process.
#include "platform/memory/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>

namespace quorvex::memory {
namespace {

TEST(Memory, LargeBlocksGoBackToTheSystemWhenFreed) {
  KeepLittleFreeMemory();
  KeepLittleFreeMemory();  // a second call changes nothing
  // After a large block has been freed, glibc left alone would keep the next ones in its heap.
  for (const std::size_t size : {std::size_t{8} << 20, std::size_t{512} << 10}) {
    SCOPED_TRACE(size);
    const std::size_t before = mallinfo2().hblkhd;
    void* block = std::malloc(size);
    ASSERT_NE(block, nullptr);
    static_cast<volatile char*>(block)[size - 1] = 1;
    EXPECT_GE(mallinfo2().hblkhd, before + size);
    std::free(block);
    EXPECT_EQ(mallinfo2().hblkhd, before);
  }
  ReleaseFreeMemory();
}

}  // namespace
}  // namespace quorvex::memory
#endif
