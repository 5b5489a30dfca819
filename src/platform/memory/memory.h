#pragma once
// The process's heap, seen from the operating system.

namespace quorvex::memory {

// Gives the heap's free pages back to the operating system. After a large answer (a year's list of
// invoices, a PDF) the allocator would otherwise keep the freed memory for the life of the process.
void ReleaseFreeMemory();

}  // namespace quorvex::memory
