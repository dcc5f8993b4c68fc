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

TQuvStoreSettings& QuvSettings()
{
    return store::context().settings;
}

TFileStorageSettings& FileStorageSettings()
{
    return store::context().storage;
}

TFileStorageUI& FileStorageUI()
{
    return store::context().ui;
}

TFormatKeys& FormatKeys()
{
    return store::context().formatKeys;
}
