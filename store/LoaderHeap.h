#pragma once
// The heap of a thread that reads whole phrase files at once (the start-up
// loader). The C library makes a new thread's heap small and grows it one
// page at a time, each step a system call that holds the process's memory
// map against every other thread, and then faults each fresh 4 KiB page in
// on its own; a loader building a tree of 10,000 phrases spends most of its
// time there while the rest of the start-up competes for the same lock.
//
//   store::BeginLoaderHeap(expected);       // just before the thread starts
//   ... on the thread, first of all:
//   const store::LoaderHeapUse heap;        // until the load has ended
//
// BeginLoaderHeap() has the next thread heap made whole at once (64 MiB of
// address space, pages still taken only when used); LoaderHeapUse puts the
// default back for every later heap and offers the thread's heap huge pages
// where the system takes them. Its first 2 MiB cannot be one: the C library
// has written the heap's header there already. When the load is expected to
// allocate at least 1 MiB (`expectedBytes`, roughly), a helper thread takes
// the heap's pages in a little ahead of the loader (at most 2 MiB, in whole
// 2 MiB steps, past the last page the loader has used), so the loader finds
// them ready instead of taking each fresh page in on its own. The helper
// follows what the loader uses, not the estimate: a helper that is late (a
// busy machine) takes nothing the loader does not go on to use, and it ends
// with the LoaderHeapUse, before the loader's thread does. All of these are
// only hints: with another C library or kernel the load runs as it did,
// just slower.
#include <QtGlobal>

#include <atomic>
#include <pthread.h>

namespace store {

void BeginLoaderHeap(qint64 expectedBytes = 0);

class LoaderHeapUse {
public:
    LoaderHeapUse();
    ~LoaderHeapUse();
    LoaderHeapUse(const LoaderHeapUse&) = delete;
    LoaderHeapUse& operator=(const LoaderHeapUse&) = delete;

    // The helper's side, shared with it while it runs.
    struct Helper {
        unsigned long begin = 0, end = 0;
        std::atomic<bool> stop{false};
    };

private:
    Helper helper_;
    pthread_t thread_{};
    bool running_ = false;
};

// What a load of phrase files of `fileBytes` on disk allocates, roughly: their
// XML is compressed about fifty to one, and the tree takes a little more
// than the XML.
constexpr qint64 LoaderHeapEstimate(qint64 fileBytes) { return fileBytes * 64; }

} // namespace store
