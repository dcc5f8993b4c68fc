#pragma once
// libcurl, opened at the first FTP transfer or mail (platform/DynamicLibrary.h)
// and set up once for the process, from whichever thread comes first.
// curl_easy_setopt and curl_easy_getinfo go through the table as the plain
// variadic functions they are: pass each option the type curl documents
// (long, curl_off_t, a pointer or a callback), as curl's own type checks
// would demand.
#include <QString>
#include <curl/curl.h>

struct CurlApi {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// The table, or nullptr with *error ("libcurl could not be loaded: ...").
const CurlApi* Curl(QString* error = nullptr);

// curl's text for a result code ("error <n>" when curl is not loaded).
QString CurlErrorText(int code);
