#pragma once
// Everything the phrase store reaches outside itself, in one object: the
// store-wide settings, the storage settings and user-interface hooks, the
// format keys, the services (texts, clock, identity, hotkeys, popups) and
// the last phrase-XML error. The program's main function owns one and
// installs it; a test replaces the whole environment with a ScopedStoreContext.
// Without an installed context the store uses a process default.
//
// The accessors CurrentStoreSettings(), FileStorageSettings(), FileStorageUI(),
// FormatKeys() and store::services() are views of the current context.

#include "store/FileFormatKeys.h"
#include "store/NodeUtils.h"
#include "store/FileStorage.h"
#include "store/StoreInterfaces.h"

#include <QString>

namespace store {

struct StoreContext {
    StoreSettings settings;
    FileStorageConfig storage;
    FileStorageHandlers ui;
    FileFormatKeys formatKeys;
    StoreServices services;
    // The last phrase-XML error and the file it came from.
    QString lastXmlError;
    QString lastXmlErrorFile;
    // An end nobody asked for at the screen (PhraseRoot::EndUnasked): the
    // time (ms since the epoch) by which uploads still on their way are
    // given up; 0 while the program runs on.
    qint64 endsUnaskedBy = 0;
};

// The context in use (the calling thread's own, installed, or the process
// default).
StoreContext& context();
// The values a thread reading and checking phrase files needs of the current
// context (the settings, the storage settings, the format keys), copied.
StoreContext ValuesForThread();

// Installs ctx (nullptr: back to the process default); returns the previous
// installed context. Call it from the main thread while no file loads.
StoreContext* installContext(StoreContext* ctx);

// Installs a context for its lifetime and puts the previous one back. The
// context starts from defaults unless one is given.
class ScopedStoreContext {
public:
    ScopedStoreContext() : m_previous(installContext(&m_own)) {}
    explicit ScopedStoreContext(StoreContext* ctx) : m_previous(installContext(ctx)) {}
    ~ScopedStoreContext() { installContext(m_previous); }
    ScopedStoreContext(const ScopedStoreContext&) = delete;
    ScopedStoreContext& operator=(const ScopedStoreContext&) = delete;
    StoreContext& get() { return context(); }

private:
    StoreContext m_own;
    StoreContext* m_previous;
};

// A context of the calling thread alone, for its lifetime: a thread that
// works beside the main thread (the start-up's read-ahead of the phrase file,
// the check of a downloaded phrase file, the reading of an import) gets a
// copy of the values it needs (ValuesForThread, or the whole context, taken
// on the main thread before it starts) and never reads or writes the
// installed context, which the main thread installs, reads and changes
// meanwhile.
class ThreadStoreContext {
public:
    explicit ThreadStoreContext(StoreContext* ctx);
    ~ThreadStoreContext();
    ThreadStoreContext(const ThreadStoreContext&) = delete;
    ThreadStoreContext& operator=(const ThreadStoreContext&) = delete;

private:
    StoreContext* m_previous;
};

} // namespace store
