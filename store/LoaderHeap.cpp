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
#include <time.h>
#include <unistd.h>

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
// Thread heaps lie at addresses that are multiples of their largest size.
constexpr unsigned long kHeapMax = 64 << 20;
// Below this a helper thread is not worth starting.
constexpr qint64 kHelperFrom = 1 << 20;
// How far the helper stays ahead of the last page the loader has used, and
// the unit it takes pages in: a huge page, whole, so that taking one in
// never makes pages past the helper's end resident, which it would take for
// the loader's.
constexpr unsigned long kHugePage = 2 << 20;
constexpr unsigned long kLead = kHugePage;
// The helper's steps within one lead (a stop waits for one at most), and
// its look at the loader's progress while it is far enough ahead.
constexpr unsigned long kStep = 256 << 10;
constexpr long kWaitNs = 200 * 1000;
// What mincore answers for a whole heap, in pages of 4 KiB or more.
constexpr unsigned long kMaxHeapPages = kHeapMax / 4096;

// Set by BeginLoaderHeap for the next LoaderHeapUse.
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

// The end of the last page in use in [from, end), or 0 where none is: the
// helper takes no page in past `from`, so any page resident there the
// loader used.
unsigned long lastResidentEnd(unsigned long from, unsigned long end, unsigned long page)
{
    unsigned char resident[kMaxHeapPages];
    const unsigned long pages = std::min((end - from) / page, kMaxHeapPages);
    if (pages == 0 || mincore(reinterpret_cast<void*>(from), pages * page, resident) != 0) return 0;
    for (unsigned long i = pages; i-- > 0;)
        if (resident[i] & 1) return from + (i + 1) * page;
    return 0;
}

// The helper: no heap allocation on it, so it makes no heap of its own (a
// thread's first allocation, or first free, would). It takes pages in only
// up to a lead past the last page the loader has used, and ends when told
// or when the heap's end is reached.
void* followLoader(void* arg)
{
    auto* h = static_cast<LoaderHeapUse::Helper*>(arg);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const unsigned long page = pageSize > 0 ? static_cast<unsigned long>(pageSize) : 4096;
    unsigned long ahead = h->begin; // taken in (or the loader's) below this
    while (!h->stop.load(std::memory_order_acquire) && ahead < h->end) {
        const unsigned long used = lastResidentEnd(ahead, h->end, page);
        if (used == 0) {
            // The loader is still below what the helper took in.
            const timespec wait{0, kWaitNs};
            nanosleep(&wait, nullptr);
            continue;
        }
        const unsigned long target = std::min(h->end, (used + kLead + kHugePage - 1) / kHugePage * kHugePage);
        for (; ahead < target && !h->stop.load(std::memory_order_acquire); ahead += kStep)
            if (madvise(reinterpret_cast<void*>(ahead), std::min(kStep, target - ahead), MADV_POPULATE_WRITE) != 0)
                return nullptr; // an older kernel: the loader takes them itself
        ahead = std::max(ahead, target);
    }
    return nullptr;
}
} // namespace

void BeginLoaderHeap(qint64 expectedBytes)
{
    g_expected = expectedBytes;
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, kLoaderTopPad);
#endif
}

LoaderHeapUse::LoaderHeapUse()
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
        if (g_expected.exchange(0) >= kHelperFrom) {
            // Only the heap itself, should the system have joined a
            // neighbouring mapping to it.
            const unsigned long heap = reinterpret_cast<unsigned long>(probe) & ~(kHeapMax - 1);
            helper_.begin = std::max(begin, heap);
            helper_.end = std::min(end, heap + kHeapMax);
            running_ = pthread_create(&thread_, nullptr, followLoader, &helper_) == 0;
        }
    }
    std::free(probe);
#endif
}

LoaderHeapUse::~LoaderHeapUse()
{
    if (!running_) return;
    helper_.stop.store(true, std::memory_order_release);
    pthread_join(thread_, nullptr);
}

} // namespace store
