/*
 * Plays the program's event sounds through libcanberra, which is loaded on the first non-silent
 * Play. Decide turns an index into an outcome from the event's switch and whether its file is
 * readable now. Play acts on that outcome, creating one context on first use and keeping it until
 * destruction. It then reports the index and outcome to OnPlayed, even when nothing sounded.
 */
#include "app/EventSoundPlayer.h"

#include "foundation/Logger.h"
#include "platform/DynamicLibrary.h"
#include "platform/LibrarySonames.h"

#include <QFileInfo>
#include <canberra.h>

namespace {

// libcanberra, opened when the first sound plays (platform/DynamicLibrary.h).
struct CanberraApi {
    decltype(&ca_context_create) context_create;
    decltype(&ca_context_destroy) context_destroy;
    decltype(&ca_context_play) context_play;
};

const CanberraApi* Canberra(QString* error)
{
    // The function-local static loads the library once; get returns null, with error set, when the
    // library or one of its symbols is missing.
    static platform::LibraryTable<CanberraApi> table(QStringLiteral("libcanberra"), KESTROVA_SONAME_CANBERRA,
                                                     [](CanberraApi& a) {
                                                         return platform::Symbols{
                                                             {"ca_context_create", a.context_create},
                                                             {"ca_context_destroy", a.context_destroy},
                                                             {"ca_context_play", a.context_play}};
                                                     });
    return table.get(error);
}

} // namespace

EventSoundPlayer::EventSoundPlayer() = default;

EventSoundPlayer::~EventSoundPlayer()
{
    // A context exists only once the library was loaded.
    if (ctx_)
        Canberra(nullptr)->context_destroy(ctx_);
}

EventSoundPlayer::Outcome EventSoundPlayer::Decide(int index) const
{
    // Indices out of range, such as -1 or 5 with Count 5, are Silent just like a switched-off
    // event.
    if (index < 0 || index >= Count || !events[size_t(index)].on)
        return Silent;
    const QFileInfo file(events[size_t(index)].file);
    return file.isFile() && file.isReadable() ? PlayFile : WarningSound;
}

void EventSoundPlayer::Play(int index)
{
    const Outcome outcome = Decide(index);
    if (outcome != Silent) {
        QString unavailable;
        const CanberraApi* ca = Canberra(&unavailable);
        if (!ca && !unavailableTold_) {
            // Said once in the log; the program goes on without sounds.
            unavailableTold_ = true;
            AppLogger().Add(QStringLiteral("Event sounds cannot play: %1").arg(unavailable), true, Logger::lcGeneral);
        }
        // A failed create leaves ctx_ null, so the next Play tries again.
        if (ca && !ctx_ && ca->context_create(&ctx_) != CA_SUCCESS)
            ctx_ = nullptr;
        if (ctx_) {
            // Asynchronous: the call returns while the sound plays (or fails
            // quietly where no sound service runs).
            if (outcome == PlayFile) {
                // The absolute path is passed, so a relative file name resolves against the
                // current directory.
                const QByteArray path = QFileInfo(events[size_t(index)].file).absoluteFilePath().toLocal8Bit();
                ca->context_play(ctx_, 0, CA_PROP_MEDIA_FILENAME, path.constData(), CA_PROP_MEDIA_ROLE, "event",
                                 nullptr);
            } else {
                ca->context_play(ctx_, 0, CA_PROP_EVENT_ID, "dialog-warning", CA_PROP_MEDIA_ROLE, "event", nullptr);
            }
        }
    }
    if (OnPlayed)
        OnPlayed(index, outcome);
}
