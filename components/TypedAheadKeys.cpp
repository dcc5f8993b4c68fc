/*
 * Implements DropKeysTypedAhead with an application-wide event filter bound to one box. Each key
 * press and shortcut override aimed at a widget of the box's window gets a fate: passed, held or
 * dropped. A held plain character is replayed to the box by a one-shot timer once
 * kTypedAheadPauseMs pass with no further key. Any key that comes within that time of a held or
 * dropped key is dropped, together with the held one. Releases of taken keys are eaten too, and a
 * second timer reports the size of each dropped run once it ends.
 */
#include "components/TypedAheadKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <optional>
#include <utility>

namespace {

// A key that types: a character, with no Ctrl, Alt or Meta.
bool typesACharacter(const QKeyEvent* k)
{
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = k->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

bool isModifier(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

// The times of key events are the window system's (milliseconds), so a
// busy program still sees the user's own rhythm.
bool within(ulong earlier, ulong later)
{
    // Unsigned difference of two event timestamps: presses at 1000 and 1300 give 300, under 350,
    // so the second counts as following the first.
    return later - earlier < ulong(kTypedAheadPauseMs);
}

class TypedAheadGuard : public QObject {
public:
    TypedAheadGuard(QWidget* box, std::function<void(int)> dropped)
        : QObject(box), box_(box), dropped_(std::move(dropped))
    {
        qApp->installEventFilter(this);
        // A box already exposed when guarded counts as shown; otherwise an Expose of its own
        // window sets the flag later.
        shown_ = box->windowHandle() && box->windowHandle()->isExposed();
        hold_.setSingleShot(true);
        hold_.setInterval(kTypedAheadPauseMs);
        connect(&hold_, &QTimer::timeout, this, [this] { giveHeldKey(); });
        runEnd_.setSingleShot(true);
        runEnd_.setInterval(kTypedAheadPauseMs);
        connect(&runEnd_, &QTimer::timeout, this, [this] {
            if (dropped_ && runCount_ > 0)
                dropped_(runCount_);
            runCount_ = 0;
        });
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const QEvent::Type type = e->type();
        if (type == QEvent::Expose) {
            if (QWindow* w = box_->windowHandle(); o == w && w->isExposed())
                shown_ = true;
            return false;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        // Events the guard sends itself while giving_ is set, and events for other windows, go
        // through untouched.
        if (giving_ || !o->isWidgetType() || static_cast<QWidget*>(o)->window() != box_)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        // Modifier keys are neither held nor dropped, and they do not extend a run, so Shift for a
        // capital letter changes nothing here.
        if (isModifier(k->key()))
            return false;
        if (type == QEvent::KeyRelease) {
            // Only releases whose press was taken are eaten. A release of the held key is marked,
            // so the replay sends both press and release.
            if (!taken_.remove(k->key()))
                return false;
            if (held_ && held_->key == k->key())
                held_->released = true;
            return true;
        }
        const Fate fate = fateOf(k);
        if (type == QEvent::ShortcutOverride) {
            // Neither the key's shortcut nor, later, its press acts.
            if (fate == Fate::Pass)
                return false;
            e->accept();
            return true;
        }
        if (fate == Fate::Pass)
            return false;
        taken_.insert(k->key());
        if (fate == Fate::Hold) {
            // Keeps everything needed to rebuild the press later, including the window-system time
            // that fateOf compares against.
            held_ = Held{k->key(), k->modifiers(), k->text(), k->nativeScanCode(), k->nativeVirtualKey(),
                         k->nativeModifiers(), k->timestamp(), false};
            hold_.start();
            return true;
        }
        // Dropped, with the key held before it: a run of typing.
        if (held_) {
            // The held key counts into the run. For example, A held, then B and C each within 350
            // ms, gives a run of 3.
            ++runCount_;
            held_.reset();
            hold_.stop();
        }
        ++runCount_;
        lastDropped_ = k->timestamp();
        // Each dropped key restarts the run timer, so the run ends 350 ms after its last dropped
        // key.
        runEnd_.start();
        return true;
    }

private:
    enum class Fate { Pass, Hold, Drop };
    struct Held {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        quint32 scanCode, virtualKey, nativeModifiers;
        ulong time;
        bool released;
    };

    Fate fateOf(const QKeyEvent* k) const
    {
        // Until the box is on screen every key is dropped, Enter and Esc too.
        if (!shown_)
            return Fate::Drop;
        if ((lastDropped_ && within(*lastDropped_, k->timestamp())) || (held_ && within(held_->time, k->timestamp())))
            return Fate::Drop;
        return typesACharacter(k) ? Fate::Hold : Fate::Pass;
    }

    // No key followed the held one: it was meant for the box.
    void giveHeldKey()
    {
        if (!held_)
            return;
        // held_ is emptied first, so nothing is found held when the replayed event passes the
        // filter.
        const Held h = *std::exchange(held_, std::nullopt);
        // Not let go yet: its own release reaches the box.
        if (!h.released)
            taken_.remove(h.key);
        // The press goes to the box's focused widget, or to the box itself when focus is
        // elsewhere. The QPointer notices if handling the press destroys that widget before the
        // release.
        QPointer<QWidget> to = QApplication::focusWidget();
        if (!to || to->window() != box_)
            to = box_;
        giving_ = true;
        QKeyEvent press(QEvent::KeyPress, h.key, h.modifiers, h.scanCode, h.virtualKey, h.nativeModifiers, h.text);
        QCoreApplication::sendEvent(to, &press);
        if (h.released && to) {
            QKeyEvent release(QEvent::KeyRelease, h.key, h.modifiers, h.scanCode, h.virtualKey, h.nativeModifiers,
                              h.text);
            QCoreApplication::sendEvent(to, &release);
        }
        giving_ = false;
    }

    QWidget* box_;
    std::function<void(int)> dropped_;
    bool shown_ = false, giving_ = false;
    std::optional<ulong> lastDropped_;
    std::optional<Held> held_;
    QSet<int> taken_; // keys pressed and kept from the box: their release too
    int runCount_ = 0;
    QTimer hold_, runEnd_;
};

} // namespace

void DropKeysTypedAhead(QWidget* box, std::function<void(int count)> dropped)
{
    // The guard is a child of the box, so it lives exactly as long as the box.
    if (box)
        new TypedAheadGuard(box, std::move(dropped));
}
