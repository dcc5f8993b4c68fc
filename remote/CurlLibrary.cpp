/*
 * Loads libcurl's functions on first use into one process-wide table and runs curl_global_init
 * once, after the table has loaded, on whichever thread asks first. CurlErrorText falls back to a
 * plain code when the library cannot be loaded.
 */
#include "remote/CurlLibrary.h"

#include "platform/DynamicLibrary.h"
#include "platform/LibrarySonames.h"

namespace {

struct LoadedCurl {
    platform::LibraryTable<CurlApi> table{
        QStringLiteral("libcurl"), KESTROVA_SONAME_CURL, [](CurlApi& a) {
            return platform::Symbols{{"curl_global_init", a.global_init},     {"curl_easy_init", a.easy_init},
                                     {"curl_easy_setopt", a.easy_setopt},     {"curl_easy_getinfo", a.easy_getinfo},
                                     {"curl_easy_perform", a.easy_perform},   {"curl_easy_cleanup", a.easy_cleanup},
                                     {"curl_easy_strerror", a.easy_strerror}, {"curl_slist_append", a.slist_append},
                                     {"curl_slist_free_all", a.slist_free_all}};
        }};
    std::once_flag initialized;
};

LoadedCurl& loaded()
{
    // A function-local static, so its construction is thread-safe and happens only on the first
    // call.
    static LoadedCurl curl;
    return curl;
}

} // namespace

const CurlApi* Curl(QString* error)
{
    LoadedCurl& l = loaded();
    const CurlApi* api = l.table.get(error);
    // Global set-up runs only when the functions exist; a failed load skips it.
    if (api)
        std::call_once(l.initialized, [api] { api->global_init(CURL_GLOBAL_DEFAULT); });
    return api;
}

QString CurlErrorText(int code)
{
    if (const CurlApi* api = Curl())
        return QString::fromUtf8(api->easy_strerror(static_cast<CURLcode>(code)));
    return QStringLiteral("error %1").arg(code);
}
