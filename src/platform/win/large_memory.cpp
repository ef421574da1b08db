// Windows gives large pages only to accounts holding the lock-pages privilege,
// which a desktop user does not: large blocks come from the heap like the rest.
#include "platform/large_memory.h"

#include <new>

namespace tallowmere::platform {

void* allocate_large(std::size_t bytes) { return ::operator new(bytes, std::nothrow); }

void release_large(void* block, std::size_t) noexcept { ::operator delete(block); }

}  // namespace tallowmere::platform
