#include "platform/parallel.h"

#include <oneapi/tbb/parallel_for.h>

namespace tallowmere {

void parallel_for_each_index(std::size_t n, const std::function<void(std::size_t)>& fn) {
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, n, 1),
      [&fn](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) fn(i);
      },
      tbb::simple_partitioner());
}

}  // namespace tallowmere
