/*
 * Opens a shared library with dlopen and copies the addresses of the requested functions into
 * their table slots.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

namespace {

QString loaderError()
{
    const char* e = dlerror();
    return e ? QString::fromLocal8Bit(e) : QStringLiteral("unknown reason");
}

} // namespace

bool OpenLibrary(const QString& name, const char* soname, const Symbols& symbols, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1 could not be loaded: %2").arg(name, why);
        return false;
    };
    // A null or empty soname fails before any loader call; with a null error pointer, failures
    // only return false.
    if (!soname || !*soname)
        return fail(QStringLiteral("the build found no such library"));
    // RTLD_GLOBAL: the same symbol scope a library linked to the program has.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
        return fail(loaderError());
    // Addresses are collected first and written only once every name has resolved, so a failing
    // library leaves the table untouched and its handle is closed.
    std::vector<void*> found;
    found.reserve(symbols.size());
    for (const Symbol& s : symbols) {
        dlerror();
        // Through the handle: the library and the libraries it needs.
        void* address = dlsym(handle, s.name);
        if (!address) {
            dlclose(handle);
            return fail(QStringLiteral("%1 has no function %2").arg(QString::fromLocal8Bit(soname),
                                                                   QString::fromLatin1(s.name)));
        }
        found.push_back(address);
    }
    for (size_t i = 0; i < symbols.size(); ++i)
        *symbols[i].slot = found[i];
    return true;
}

} // namespace platform
