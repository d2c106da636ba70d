// Work shared between threads without changing a result.
//
// A routine splits work whose parts touch disjoint data and whose per-element arithmetic does
// not depend on the split (rows of a product, the U side and the V side of the SVD, …), so
// that one thread and many give the same bits. RunParts runs the parts: part 0 on the calling
// thread, the others on threads of their own that start in the caller's floating-point
// environment; after joining, their exception flags are raised on the calling thread, so an
// overflow or division by zero on a helper is seen as if it had happened here.
#pragma once

#include <functional>

namespace Rozurad2 {

// At most this many threads per routine; 0 (the default) means one per hardware thread.
// Benchmarks and tests set 1 to compare against the single-threaded path.
void SetThreadLimit(int limit);
// The number of threads a routine may use now: at least 1.
int ThreadCount();

// Runs task(0) .. task(parts - 1), concurrently where threads can be had (a part whose thread
// cannot be started runs on the calling thread). An exception thrown by a part (bad_alloc) is
// rethrown here after every part has finished. Parts must not throw Cancelled: they ask
// CancelRequested(flag) with the caller's CurrentCancelFlag() and return, and the caller polls
// after RunParts returns.
void RunParts(int parts, const std::function<void(int part)>& task);

} // namespace Rozurad2
