#pragma once
// A small face over the task scheduler, so the rest of the program never sees
// its headers.

#include <cstddef>
#include <functional>

namespace tallowmere {

// Calls fn(i) for every i in [0, n) on the process-wide pool, one index per task
// (each may be a whole file to read), and returns when all are done.
void parallel_for_each_index(std::size_t n, const std::function<void(std::size_t)>& fn);

}  // namespace tallowmere
