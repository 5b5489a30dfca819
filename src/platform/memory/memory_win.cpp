#include <malloc.h>

#include "platform/memory/memory.h"

namespace quorvex::memory {

// The C runtime's heap gives its free blocks back to Windows' heap, which decommits them.
void ReleaseFreeMemory() { _heapmin(); }

// Windows' heap returns large blocks by itself (they are mapped on their own): nothing to set.
void KeepLittleFreeMemory() {}

}  // namespace quorvex::memory
