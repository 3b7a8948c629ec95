// The table of file views the SIGBUS handler consults (see os_file.h).  A
// fixed array of slots, so that the handler reads it without locks or
// allocation; only the thread that uses the views changes it.
#pragma once

#include <atomic>
#include <cstddef>

namespace xb::map_faults {

// Enters a view of `len` bytes at `base`; -1 when the table is full (the
// caller then reads without a view).
int Register(void* base, size_t len);
// Removes it before the view is unmapped.
void Forget(int slot);
// Set once a fault in the view was recovered: some of its pages are zeros
// now, not the file.  Lives as long as the process.
const std::atomic<bool>* CutFlag(int slot);

}  // namespace xb::map_faults
