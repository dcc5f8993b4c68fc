#include "store/LoaderHeap.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <pthread.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>

// Older C library headers lack it; the kernel answers EINVAL where it is unknown.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace store {

namespace {
// The C library's own padding of a heap that grows (128 KiB).
constexpr int kDefaultTopPad = 128 << 10;
// A thread heap is at most 64 MiB; asking for that much padding makes the
// next one whole at once.
constexpr int kLoaderTopPad = 64 << 20;
// Below this a helper thread is not worth starting; above the cap the rest
// is taken as the load goes.
constexpr qint64 kHelperFrom = 1 << 20;
constexpr qint64 kHelperCap = 32 << 20;
// The helper's steps: the loader, racing it, finds pages ready from the
// first step on.
constexpr unsigned long kStep = 256 << 10;

// Set by BeginLoaderHeap for the next LoaderHeapReady.
std::atomic<qint64> g_expected{0};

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

// What the helper takes in. One load at a time: the helper copies it first
// thing, long before another loader could start.
struct PageRange {
    unsigned long begin = 0, end = 0;
};
PageRange g_ahead;

// The helper: no heap allocation on it, so it makes no heap of its own (a
// thread's first allocation, or first free, would).
void* takePages(void*)
{
    const PageRange r = g_ahead;
    for (unsigned long at = r.begin; at < r.end; at += kStep)
        if (madvise(reinterpret_cast<void*>(at), std::min(kStep, r.end - at), MADV_POPULATE_WRITE) != 0)
            break; // an older kernel: the loader takes them itself
    return nullptr;
}

// Takes the pages of [begin, end) in, a step at a time, on a helper thread;
// without one the loader takes them itself.
void takePagesAhead(unsigned long begin, unsigned long end)
{
    g_ahead = {begin, end};
    pthread_t helper;
    if (pthread_create(&helper, nullptr, takePages, nullptr) == 0)
        pthread_detach(helper);
}
} // namespace

void BeginLoaderHeap(qint64 expectedBytes)
{
    g_expected = expectedBytes;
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
        const qint64 expected = g_expected.exchange(0);
        if (expected >= kHelperFrom)
            takePagesAhead(begin, begin + std::min<unsigned long>(end - begin, std::min(expected, kHelperCap)));
    }
    std::free(probe);
#endif
}

} // namespace store
