#pragma once
// How large another program's offer on the clipboard or the primary
// selection is, learnt before the caller reads it, without holding the
// caller for a transfer of megabytes.
#include <QByteArray>
#include <QList>
#include <cstdint>

namespace platform {

// How many bytes the owner of `selection` ("CLIPBOARD" or "PRIMARY") hands
// out for the first of `targets` (X targets: "UTF8_STRING", "text/html",
// ...) that it lists: its whole size when that is at most `bound`, else a
// number over `bound`, known as soon as the owner announces it or that
// many bytes have come. -1 when it cannot be told: no X display, no owner,
// none of the targets listed, a refusal, or no answer within `answerMs`
// (each answer of the owner). The bytes themselves are dropped; what is
// left of a transfer cut short is taken and dropped on a thread of its
// own, so that the owner ends it as X's conventions ask and serves the
// next request.
std::int64_t SelectionBytesUpTo(const char* selection, const QList<QByteArray>& targets, std::int64_t bound,
                                int answerMs);

} // namespace platform
