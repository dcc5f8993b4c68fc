#pragma once
// What a read of an office package (a word-processor document, a workbook)
// takes on before it gives up: the size a part inflates to, as the
// package's directory states it; the length of the text it gives; and the
// time the caller grants, which ends when the caller sets `stop` (the read
// looks at it as it goes and answers Stopped). The text is counted as the
// plain text comes out: a paragraph's or a row's end and a cell's tab count
// as a character each.
#include "store/ZipContainer.h"

#include <atomic>

struct PackageBounds {
    qint64 maxPartBytes = fileformat::kMaxMemberSize;
    qint64 maxTextChars = -1; // no bound
    const std::atomic<bool>* stop = nullptr;

    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
    bool textPasses(qint64 chars) const { return maxTextChars >= 0 && chars > maxTextChars; }
};
