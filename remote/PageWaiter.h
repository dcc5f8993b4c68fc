#pragma once
// The wait for a web page: the page is fetched with Qt Network (the same
// address the browser was given) until the whole reply has arrived, or the
// time-out passes. A reply with an HTTP error status has loaded too; a
// failed connection has not.
#include "remote/WebServices.h"

#include <functional>

// timeoutMs 0: no limit. done(loaded, error) once on the calling thread,
// unless cancelled first. Returns the cancel function.
std::function<void()> FetchUntilLoaded(const WebServiceSettings& settings, const QString& url, qint64 timeoutMs,
                                       std::function<void(bool loaded, const QString& error)> done);
