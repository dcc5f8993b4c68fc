#pragma once
// The program's event sounds: five events (0 a phrase goes in, 1 a menu of
// phrases opens at the caret; 2 to 4 kept for later events), each with a
// switch and a sound file, kept in config.xml ([Sounds] On0..On4,
// File0..File4). A switched-on event plays its file asynchronously through
// the desktop's sound service (libcanberra); a missing file gives the
// desktop's warning sound instead. All are off at the first start.
#include <QString>
#include <array>
#include <functional>

struct ca_context;

class EventSoundPlayer {
public:
    static constexpr int Count = 5;
    struct Event {
        bool on = false;
        QString file;
    };
    std::array<Event, Count> events;

    enum Outcome { Silent, PlayFile, WarningSound };
    // What event index does now (the file looked up on the disk).
    Outcome Decide(int index) const;

    EventSoundPlayer();
    ~EventSoundPlayer();
    EventSoundPlayer(const EventSoundPlayer&) = delete;
    EventSoundPlayer& operator=(const EventSoundPlayer&) = delete;
    // Plays event index as Decide says; never waits for the sound.
    void Play(int index);
    // Told what each Play did (the log; tests).
    std::function<void(int index, Outcome outcome)> OnPlayed;

private:
    ca_context* ctx_ = nullptr;
    bool unavailableTold_ = false; // the log has said why no sound plays
};
