#pragma once
// How the C library's allocator treats freed memory.

namespace base {

// Lets the allocator keep freed memory of up to a few MiB per heap for reuse, and serve blocks below 1 MiB from
// its heaps: a server whose connection threads allocate and free response-sized buffers (icons, 100 KB and
// more) would otherwise hand that memory back to the system and fault it in again on every request. Call it
// before the threads start; calling again changes nothing.
void keepFreedMemoryForReuse();

}  // namespace base
