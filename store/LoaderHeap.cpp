#include "store/LoaderHeap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>

namespace store {

namespace {
// The C library's own padding of a heap that grows (128 KiB).
constexpr int kDefaultTopPad = 128 << 10;
// A thread heap is at most 64 MiB; asking for that much padding makes the
// next one whole at once.
constexpr int kLoaderTopPad = 64 << 20;

// The anonymous read-write mapping that holds `at`, or false (a file, the
// main heap, the stack: left alone).
bool anonymousMappingOf(const void* at, unsigned long& begin, unsigned long& end)
{
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return false;
    const auto want = reinterpret_cast<unsigned long>(at);
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long b = 0, e = 0, offset = 0, inode = 0;
        char perms[8] = {}, dev[16] = {};
        int nameAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %lx %15s %lu %n", &b, &e, perms, &offset, dev, &inode, &nameAt) < 6) continue;
        if (want < b || want >= e) continue;
        const char* name = line + nameAt;
        found = inode == 0 && std::strncmp(perms, "rw", 2) == 0 && (*name == '\n' || *name == '\0');
        begin = b;
        end = e;
        break;
    }
    std::fclose(maps);
    return found;
}
} // namespace

void BeginLoaderHeap()
{
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, kLoaderTopPad);
#endif
}

void LoaderHeapReady()
{
#if defined(__GLIBC__)
    // The thread's first allocation makes its heap (if nothing on it has
    // allocated yet); a small block lies in that heap.
    void* probe = std::malloc(64);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    unsigned long begin = 0, end = 0;
    if (probe && anonymousMappingOf(probe, begin, end)) {
#ifdef MADV_HUGEPAGE
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    }
    std::free(probe);
#endif
}

} // namespace store
