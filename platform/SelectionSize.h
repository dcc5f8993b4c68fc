#pragma once
// Another program's offer on the clipboard, the primary selection or a drop
// (XDnD's selection), read within a bound of bytes and one deadline for the
// whole read: an offer larger than the caller takes is known as such after
// at most that many bytes, and an owner that answers late or sends without
// end holds the caller no longer than the deadline.
#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>

namespace platform {

enum class SelectionOutcome {
    Read,          // bytes holds all of it (within the bound)
    TooLarge,      // more bytes than the bound; not read whole
    NotOffered,    // no owner, none of the wanted targets listed, or the owner refused
    NotHandedOver, // no X display, or the owner did not hand it over before the deadline
};

struct SelectionRead {
    SelectionOutcome outcome = SelectionOutcome::NotOffered;
    // Read: the number of bytes; TooLarge: a number over the bound (known
    // as soon as the owner announces it or that many bytes have come).
    std::int64_t size = -1;
    QByteArray target; // the X target read
    QByteArray bytes;  // all of them, when Read
};

// Which of the targets an owner lists (their names in its order) to read,
// and up to how many bytes. An empty target: none of them; a negative
// bound: only whether it is listed (Read, with no bytes and size -1).
struct SelectionChoice {
    QByteArray target;
    std::int64_t bound = 0;
};
using SelectionChooser = std::function<SelectionChoice(const QList<QByteArray>& listed)>;

// Reads what the owner of `selection` ("CLIPBOARD", "PRIMARY" or
// "XdndSelection") hands out for the target `choose` picks from the ones it
// lists (called on the reading thread), up to that choice's bound, on a
// connection of its own, all of it within `wholeMs`. Every piece of an
// incremental transfer counts, whatever its format. What is left of a
// transfer cut short is taken and dropped on a thread of its own, so that
// the owner ends it as X's conventions ask and serves the next request;
// that thread takes at most kDrainBytes within kDrainMs and ends, its
// connection with it, and no more than kDrains run at once (beyond them the
// connection is closed at once and the owner sees the transfer end so).
SelectionRead ReadSelectionUpTo(const char* selection, const SelectionChooser& choose, int wholeMs);

// The first of `targets` (X targets: "UTF8_STRING", "text/html", ...) that
// the owner lists, up to `bound` bytes.
SelectionRead ReadSelectionUpTo(const char* selection, const QList<QByteArray>& targets, std::int64_t bound,
                                int wholeMs);

inline constexpr int kDrainMs = 6000;
inline constexpr std::int64_t kDrainBytes = std::int64_t(256) << 20;
inline constexpr int kDrains = 2;

// The name of the threads that drop the rest of a transfer cut short.
inline constexpr char kDrainThreadName[] = "selection-drain";

} // namespace platform
