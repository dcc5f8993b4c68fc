#include "store/StoreContext.h"

namespace store {

namespace {

StoreContext* g_installed = nullptr;

StoreContext& processDefault()
{
    static StoreContext c;
    return c;
}

} // namespace

StoreContext& context()
{
    return g_installed ? *g_installed : processDefault();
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
