#pragma once
// Another program's offer on the clipboard or the primary selection, read
// within a bound: an offer larger than the caller takes is known as such
// after at most that many bytes, without holding the caller for a transfer
// of megabytes.
#include <QByteArray>
#include <QList>
#include <cstdint>

namespace platform {

struct SelectionRead {
    // The bytes the owner hands out: their number when at most the bound,
    // else a number over it (known as soon as the owner announces it or
    // that many bytes have come); -1 when it cannot be told.
    std::int64_t size = -1;
    QByteArray target; // the X target read
    QByteArray bytes;  // all of them, when size is within the bound
};

// Reads what the owner of `selection` ("CLIPBOARD" or "PRIMARY") hands out
// for the first of `targets` (X targets: "UTF8_STRING", "text/html", ...)
// that it lists, up to `bound` bytes. Size -1: no X display, no owner, none
// of the targets listed, a refusal, or no answer within `answerMs` (each
// answer of the owner). What is left of a transfer cut short is taken and
// dropped on a thread of its own, so that the owner ends it as X's
// conventions ask and serves the next request.
SelectionRead ReadSelectionUpTo(const char* selection, const QList<QByteArray>& targets, std::int64_t bound,
                                int answerMs);

} // namespace platform
