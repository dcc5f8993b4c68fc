/*
 * Plays the sound set for an event. Decide picks silence, the event's own file or the desktop's
 * warning sound, and Play carries that out through one libcanberra context that is made at the
 * first sound and destroyed with the object, then reports the index and outcome to OnPlayed.
 */
#include "app/EventSounds.h"

#include <QFileInfo>
#include <canberra.h>

TEventSounds::TEventSounds() = default;

TEventSounds::~TEventSounds()
{
    if (ctx_)
        ca_context_destroy(ctx_);
}

TEventSounds::Outcome TEventSounds::Decide(int index) const
{
    // Indexes out of range and events that are switched off stay silent.
    if (index < 0 || index >= Count || !events[size_t(index)].on)
        return Silent;
    const QFileInfo file(events[size_t(index)].file);
    // A missing file, a folder or an unreadable file falls back to the warning sound, not to
    // silence.
    return file.isFile() && file.isReadable() ? PlayFile : WarningSound;
}

void TEventSounds::Play(int index)
{
    const Outcome outcome = Decide(index);
    if (outcome != Silent) {
        // If creation fails, ctx_ stays null, so the next Play tries again; OnPlayed still hears
        // the outcome either way.
        if (!ctx_ && ca_context_create(&ctx_) != CA_SUCCESS)
            ctx_ = nullptr;
        if (ctx_) {
            // Asynchronous: the call returns while the sound plays (or fails
            // quietly where no sound service runs).
            if (outcome == PlayFile) {
                const QByteArray path = QFileInfo(events[size_t(index)].file).absoluteFilePath().toLocal8Bit();
                ca_context_play(ctx_, 0, CA_PROP_MEDIA_FILENAME, path.constData(), CA_PROP_MEDIA_ROLE, "event",
                                nullptr);
            } else {
                ca_context_play(ctx_, 0, CA_PROP_EVENT_ID, "dialog-warning", CA_PROP_MEDIA_ROLE, "event", nullptr);
            }
        }
    }
    if (OnPlayed)
        OnPlayed(index, outcome);
}
