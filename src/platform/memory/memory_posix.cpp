#include <cstdlib>  // defines __GLIBC__ on glibc, which the test below needs

#include "platform/memory/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvex::memory {

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void KeepLittleFreeMemory() {
#if defined(__GLIBC__)
  // Set explicitly, the limits stay fixed (glibc adjusts only those left at their defaults).
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

}  // namespace quorvex::memory
