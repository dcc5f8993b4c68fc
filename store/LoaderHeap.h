#pragma once
// The heap of a thread that reads whole phrase files at once (the start-up
// loader). The C library makes a new thread's heap small and grows it one
// page at a time, each step a system call that holds the process's memory
// map against every other thread, and then faults each fresh 4 KiB page in
// on its own; a loader building a tree of 10,000 phrases spends most of its
// time there while the rest of the start-up competes for the same lock.
//
//   store::BeginLoaderHeap();               // just before the thread starts
//   ... on the thread, first of all: store::LoaderHeapReady();
//
// BeginLoaderHeap() has the next thread heap made whole at once (64 MiB of
// address space, pages still taken only when used); LoaderHeapReady() puts
// the default back for every later heap and offers the thread's heap huge
// pages where the system takes them. Both are only hints: with another C
// library or kernel the load runs as it did, just slower.
namespace store {

void BeginLoaderHeap();
void LoaderHeapReady();

} // namespace store
