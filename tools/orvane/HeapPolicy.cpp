#include "HeapPolicy.h"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvane_tool {

void returnLargeBlocksToTheSystem()
{
#if defined(__GLIBC__)
    // glibc starts at 128 KiB but raises the threshold to the size of each
    // large block freed (up to 32 MiB), after which blocks of that size come
    // from the thread's arena and stay there. A fixed threshold keeps it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace orvane_tool
