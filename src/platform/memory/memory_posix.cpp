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

}  // namespace quorvex::memory
