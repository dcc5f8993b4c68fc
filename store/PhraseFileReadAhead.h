#pragma once
// A local phrase file read, its container opened and its XML checked, on a
// thread of its own while the rest of the program starts (the libraries, the
// display, the window system): the load that follows (FileNode::LoadLocal)
// takes that work instead of doing it again, when the file at its location
// is still the one that was read (the same device, inode, size and times).
// Whatever fails here is dropped without a word: the load then reads the
// file itself and reports as it always does.
//
//   PhraseFileReadAhead ahead([] { return pathOfTheFile(); }); // starts
//   ... a load of that file takes it (Take, from FileNode::LoadLocal)
//   PhraseFileReadAhead::Finish();  // unused work goes; a line for the log
//   ~PhraseFileReadAhead joins the thread.
//
// The thread waits for Finish (or the end) before it ends: an ended thread
// leaves its heap to the next thread that starts, which would be the loader
// (store/LoaderHeap.h).
//
// One at a time. The thread needs no QCoreApplication: it reads with plain
// system calls and QString, and the store's texts are left untranslated on
// it (store::UntranslatedTexts), since nothing it makes is shown. It works
// with a copy of the store's settings and format keys taken when it starts
// (store::ThreadStoreContext): the program installs its own store context
// on the main thread while it reads.
#include "store/FileNode.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <thread>

class PhraseFileReadAhead {
public:
    // Starts the thread; `path` runs on it first and names the file (empty:
    // nothing is read).
    explicit PhraseFileReadAhead(std::function<QString()> path);
    ~PhraseFileReadAhead();
    PhraseFileReadAhead(const PhraseFileReadAhead&) = delete;
    PhraseFileReadAhead& operator=(const PhraseFileReadAhead&) = delete;

    // When the current read-ahead holds the file now at `location`: waits
    // for it to end and hands over its bytes and their checked container
    // (used once); else false at once.
    static bool Take(const QString& location, QByteArray& data,
                     std::shared_ptr<FileNode::PreparedContainer>& prepared);
    // What is left unused is freed; the line says what the read-ahead did
    // (empty when there was none).
    static QString Finish();

    // What the thread hands over (store/PhraseFileReadAhead.cpp).
    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};
