#pragma once
// Another program's clipboard as the expansion engine reads it: never
// through Qt, which asks the owner and waits for each answer on the main
// thread (five seconds a format with an owner that answers late or never),
// but as a paste reads it (platform/SelectionSize.h): on a connection of the
// program's own, within the paste's deadline of two seconds and its bounds.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QMimeData;

// Whether the clipboard is another program's (on X), which only the reads
// below look at.
bool ClipboardIsAnotherProgramsNow();

// All of another program's clipboard that the program can put back: its
// text, HTML, RTF (each form listed), one picture (PNG, BMP, JPEG, GIF or
// TIFF, the first listed) and the program's own formats, each within the
// bound of its kind (a paste's text and markup, kClipboardPictureBytes
// for a picture), all within a paste's deadline, the event loop running without
// the user's input meanwhile. `notKept` names what did not come: nothing
// when the owner handed it all over. Null when the clipboard is not another
// program's.
std::unique_ptr<QMimeData> ReadOthersClipboardWhole(QString* notKept);

// Another program's clipboard text, read as a paste reads it while the
// caller waits (the event loop going on); what did not come, or is beyond
// a paste's bound, is said in the log and read as no text. Nothing when the
// clipboard is not another program's.
std::optional<QString> ReadOthersClipboardText();

// Another program's clipboard text, read on a thread of its own; the
// answer goes to the main thread. One read at a time: whoever asks while
// one is under way gets its answer. A read ends within the deadline, and
// the reader's end waits for it.
class ClipboardTextReader : public QObject {
public:
    using Answer = std::function<void(const QString& text)>;
    explicit ClipboardTextReader(QObject* parent = nullptr) : QObject(parent) {}
    ~ClipboardTextReader() override;
    // False (nothing asked) when the clipboard is not another program's.
    // `answer` is called once the text came in time and within the bound.
    bool ask(Answer answer);

private:
    void answered(bool read, const QString& text);
    std::thread thread_;
    std::vector<Answer> waiting_;
};
