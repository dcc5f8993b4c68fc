#pragma once
// The heap of a thread that reads whole phrase files at once (the start-up
// loader). The C library makes a new thread's heap small and grows it one
// page at a time, each step a system call that holds the process's memory
// map against every other thread, and then faults each fresh 4 KiB page in
// on its own; a loader building a tree of 10,000 phrases spends most of its
// time there while the rest of the start-up competes for the same lock.
//
//   store::BeginLoaderHeap(expected);       // just before the thread starts
//   ... on the thread, first of all: store::LoaderHeapReady();
//
// BeginLoaderHeap() has the next thread heap made whole at once (64 MiB of
// address space, pages still taken only when used); LoaderHeapReady() puts
// the default back for every later heap and offers the thread's heap huge
// pages where the system takes them. Its first 2 MiB cannot be one: the C
// library has written the heap's header there already. When the load is
// expected to allocate at least 1 MiB (`expectedBytes`, roughly), a helper
// thread takes the heap's pages ahead of the loader, up to that much (at
// most 32 MiB), so the loader finds them ready instead of taking each
// fresh page in on its own. All of these are only hints: with another C
// library or kernel the load runs as it did, just slower.
#include <QtGlobal>

namespace store {

void BeginLoaderHeap(qint64 expectedBytes = 0);
void LoaderHeapReady();

// What a load of phrase files of `fileBytes` on disk allocates, roughly: their
// XML is compressed about fifty to one, and the tree takes a little more
// than the XML.
constexpr qint64 LoaderHeapEstimate(qint64 fileBytes) { return fileBytes * 64; }

} // namespace store
