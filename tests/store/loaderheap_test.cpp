// The start-up loader's heap: its helper takes pages in only a little ahead
// of what the loader uses, however large the load was estimated, so after a
// load the heap holds about what the loader itself would have taken in.
#include "store/LoaderHeap.h"
#include "store/Phrase.h"
#include "tests/store/files_fixture.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

constexpr unsigned long kHeapMax = 64 << 20;

// The resident bytes of the thread heap that holds `inHeap` (thread heaps lie
// at multiples of their largest size, all of it mapped).
long residentOfHeapAt(const void* inHeap)
{
    const long page = sysconf(_SC_PAGESIZE);
    const auto heap = reinterpret_cast<unsigned long>(inHeap) & ~(kHeapMax - 1);
    std::vector<unsigned char> pages(kHeapMax / page);
    if (mincore(reinterpret_cast<void*>(heap), kHeapMax, pages.data()) != 0) return -1;
    long resident = 0;
    for (unsigned char p : pages) resident += (p & 1) * page;
    return resident;
}

// Loads `path` as the program's start-up does, on a new thread whose heap is
// the loader's (with `expected` as the load's estimate), in a fork of its own
// so that the heap is new; answers the heap's resident bytes once the load
// and the helper have ended, or -1.
long heapAfterLoad(const QString& path, qint64 expected)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        long resident = -1;
        store::BeginLoaderHeap(expected);
        std::thread loader([&] {
            PhraseRoot main(QStringLiteral("loader"), QString(), QString());
            {
                const store::LoaderHeapUse heap;
                auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("load"), QString(), false));
                f->SetLocationText(0, path);
                f->LoadByLocation();
                if (f->Count() == 0) return;
            }
            void* probe = std::malloc(64);
            resident = residentOfHeapAt(probe);
            std::free(probe);
        });
        loader.join();
        const bool sent = ::write(fds[1], &resident, sizeof resident) == static_cast<ssize_t>(sizeof resident);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    long resident = -1;
    if (child < 0 || ::read(fds[0], &resident, sizeof resident) != static_cast<ssize_t>(sizeof resident)) resident = -1;
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return resident;
}

} // namespace

TEST(LoaderHeap, HelperTakesInNoMoreThanTheLoaderUses)
{
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the loader heap is made by the GNU C library only";
#endif
    if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps no thread heaps";
    DiskFixture fx;
    const QString path = fx.tmp.path("load.wqx");
    auto* f = static_cast<PhraseFile*>(fx.main->Add(NodeType::File, "writer", QString(), false));
    f->SetLocationText(0, path);
    for (int i = 0; i < 3000; ++i)
        static_cast<Phrase*>(f->Add(NodeType::Phrase, QStringLiteral("phrase %1").arg(i), QString(), true))
            ->SetData(QStringLiteral("the text of phrase %1").arg(i), {}, {}, nullptr, nullptr, {}, {}, {});
    ASSERT_TRUE(DiskFixture::save(f));

    // Without the helper the heap holds what the loader took in itself.
    const long alone = heapAfterLoad(path, 0);
    ASSERT_GT(alone, 0);
    ASSERT_LT(alone, 24L << 20) << "the load is meant to use far less than the estimates below";
    // An estimate far above the load (as the program's, 64 times the file,
    // may be) and one just right: at most the helper's lead (2 MiB, taken in
    // whole huge pages) more.
    for (const qint64 expected : {qint64(48) << 20, qint64(alone)}) {
        SCOPED_TRACE(expected);
        const long helped = heapAfterLoad(path, expected);
        ASSERT_GT(helped, 0);
        EXPECT_LE(helped, alone + (4L << 20)) << "alone " << alone << ", with the helper " << helped;
    }
}
