#pragma once
// A small face over the data-parallel pool (oneTBB here, a pool of threads on
// Windows), so the rest of the program never sees a scheduler's headers.

#include <cstddef>
#include <functional>

namespace tallowmere {

// Calls fn(i) for every i in [0, n) on worker threads (oneTBB's process-wide
// pool; on Windows threads of the call's own), one index per task
// (each may be a whole file to read), and returns when all are done. The first
// exception a task throws is rethrown here once the started tasks have ended.
void parallel_for_each_index(std::size_t n, const std::function<void(std::size_t)>& fn);

}  // namespace tallowmere
