#pragma once
// The process's heap, seen from the operating system.

namespace quorvex::memory {

// Gives the heap's free pages back to the operating system. After a large answer (a year's list of
// invoices, a PDF) the allocator would otherwise keep the freed memory for the life of the process.
void ReleaseFreeMemory();

// Has the allocator take blocks of 256 KiB or more straight from the operating system and give them
// back when freed, and give back the free end of its heaps beyond 1 MiB. Without it glibc raises both
// limits after the first large block is freed, and each thread's heap keeps tens of megabytes free
// for good. Called once at start; calling it again changes nothing.
void KeepLittleFreeMemory();

}  // namespace quorvex::memory
