/*
 * Picks the StoreContext that store code sees: the calling thread's own one (set by
 * ThreadStoreContext), else the one installed with installContext, else a process default made on
 * first use. The global accessors below all read through context(), so swapping the context swaps
 * everything they return.
 */
#include "store/StoreContext.h"

#include <utility>

namespace store {

namespace {

StoreContext* g_installed = nullptr;
thread_local StoreContext* t_own = nullptr;

StoreContext& processDefault()
{
    static StoreContext c;
    return c;
}

} // namespace

// The thread's own context is checked first, so a worker thread holding a ThreadStoreContext never
// reads the installed one.
StoreContext& context()
{
    if (t_own)
        return *t_own;
    return g_installed ? *g_installed : processDefault();
}

// Only the settings, storage settings and format keys are copied; ui, services and the XML error
// fields stay default.
StoreContext ValuesForThread()
{
    const StoreContext& current = context();
    StoreContext values;
    values.settings = current.settings;
    values.storage = current.storage;
    values.formatKeys = current.formatKeys;
    return values;
}

// The previous thread context is kept so that nested scopes restore in reverse order.
ThreadStoreContext::ThreadStoreContext(StoreContext* ctx) : m_previous(std::exchange(t_own, ctx)) {}

ThreadStoreContext::~ThreadStoreContext()
{
    t_own = m_previous;
}

StoreContext* installContext(StoreContext* ctx)
{
    StoreContext* previous = g_installed;
    g_installed = ctx;
    return previous;
}

StoreServices& services()
{
    return context().services;
}

} // namespace store

StoreSettings& CurrentStoreSettings()
{
    return store::context().settings;
}

FileStorageConfig& FileStorageSettings()
{
    return store::context().storage;
}

FileStorageHandlers& FileStorageUI()
{
    return store::context().ui;
}

FileFormatKeys& FormatKeys()
{
    return store::context().formatKeys;
}
