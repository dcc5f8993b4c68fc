#pragma once
// Document phrases: a phrase that holds a word-processor document (.docx)
// instead of its own text. The document is kept as it is; its page shows
// it read-only, and it is delivered and copied as the document's text, RTF
// and HTML. The new-document-phrase command makes one from a chosen file.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QTextDocument;
class QWidget;
class DataNode;
class Phrase;

namespace docphrase {

// Reads a .docx into doc within the file commands' bounds (a part inflated
// only within kMaxPackagePartBytes, the text only up to kPromptTextChars);
// false (error, when given, says why in the user's words) when the bytes
// are no word-processor document, are beyond the bounds, or `stop` was set
// meanwhile.
bool ReadDocument(const QByteArray& docx, QTextDocument& doc, QString* error = nullptr,
                  const std::atomic<bool>* stop = nullptr);

// The formats a document is delivered in, read within ReadDocument's
// bounds: on the main thread on a thread of its own while the event loop
// goes on without the user's input (the program's end stops the reading);
// the last few documents' formats are kept, so a phrase shown or inserted
// again is not read again. False when it cannot be read, or while another
// such reading is under way.
struct Formats {
    QString plain, rtf, html;
};
bool DocumentFormats(const QByteArray& docx, Formats& out);

// The document read as DocumentFormats reads it (on a thread of its own),
// as a document of the calling thread; null when it cannot be read.
std::unique_ptr<QTextDocument> ReadDocumentBeside(const QByteArray& docx);

// Makes `phrase` hold `docx` (view mode 4, its own text and formats
// dropped). False, with the reason, when docx is no document; the phrase
// is unchanged then.
bool MakeWordDocPhrase(Phrase* phrase, const QByteArray& docx, QString* error);

} // namespace docphrase

class DocPhraseCommand : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Makes a new phrase where the new-phrase command would; null when
        // it may not be made there.
        std::function<DataNode*()> newPhrase;
        // Whether a new phrase may be made at the focused node.
        std::function<bool()> canCreate;
        // Asks for the document: title, filter; empty when cancelled.
        // Default: the desktop's open dialog.
        std::function<QString(const QString&, const QString&)> chooseFile;
        std::function<void(const QString&)> showError;
    };

    DocPhraseCommand(QWidget* window, Hooks hooks);

    // "NewDocPhraseAct".
    QAction* NewDocPhraseAct = nullptr;
    void UpdateState();
    void Translate();

    // Asks for a document and makes a document phrase of it after the
    // focused node; the new phrase, or null when nothing was made.
    DataNode* NewDocPhrase();

private:
    QWidget* window_;
    Hooks hooks_;
};
