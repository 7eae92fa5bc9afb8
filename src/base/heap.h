// Start-up tuning of the C library's heap for programs that build large JSON trees.
#pragma once

namespace base {

// Keeps large buffers on the heap (so a freed response body is reused by the
// output that follows), grows the heap in large steps, and asks the kernel for
// transparent huge pages there. Page faults otherwise dominate the cost of
// reading and printing a 1 MiB answer. Harmless where any of it is unavailable.
void TuneHeap();

}  // namespace base
