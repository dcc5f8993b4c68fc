#include "mainwindow/export/DocPhrase.h"

#include "mainwindow/files/DialogFolder.h"
#include "engine/macro/WordDocument.h"
#include "foundation/RtfDocument.h"
#include "importexport/formats/ImportModel.h"
#include "mainwindow/Texts.h"
#include "mainwindow/import/WaitWithCancel.h"
#include "engine/macro/MacroUser.h"
#include "foundation/TextLimits.h"
#include "store/ZipContainer.h"
#include "store/Phrase.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QThread>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QTextDocument>

#include <list>
#include <thread>

namespace docphrase {

bool ReadDocument(const QByteArray& docx, QTextDocument& doc, QString* error, const std::atomic<bool>* stop)
{
    // The bounds of the file commands' documents: a part inflated only
    // within kMaxPackagePartBytes, the text read only up to what a phrase
    // takes at once, and the caller's stop.
    PackageBounds bounds;
    bounds.maxPartBytes = macro::kMaxPackagePartBytes;
    bounds.maxTextChars = kPromptTextChars;
    bounds.stop = stop;
    QString why;
    switch (ReadWordDocument(docx, doc, &why, bounds)) {
    case WordRead::Ok: return true;
    case WordRead::OldBinary: why = MwText(7857); break;
    case WordRead::NotWord: why = MwText(7856); break;
    case WordRead::TooLarge: why = MwText(8526).arg(macro::kMaxPackagePartBytes >> 20); break;
    case WordRead::TextTooLong: why = MwText(8527).arg(QLocale().toString(kPromptTextChars)); break;
    case WordRead::Damaged:
    case WordRead::Stopped:
        why = why.isEmpty() ? MwText(7856) : MwText(7856) + QStringLiteral(" (") + why + QLatin1Char(')');
        break;
    }
    if (error) *error = why;
    return false;
}

namespace {

// Runs `work` on a thread of its own; on the main thread the event loop
// goes on meanwhile without the user's input, so the program answers, and
// an end of the program (which leaves the loop) sets `stop`, which the
// reading looks at. Not while another such reading waits (false then).
bool RunBesideTheLoop(const std::function<void()>& work, std::atomic<bool>& stop)
{
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        work();
        return true;
    }
    static bool running = false;
    if (running) return false;
    const QScopedValueRollback busy(running, true);
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    stop = true; // the loop was left early when the program ends
    worker.join();
    return true;
}

// The formats of the last documents read: a document phrase is shown and
// inserted again and again, and its document never changes.
struct KnownFormats {
    QByteArray docx;
    Formats formats;
};
std::list<KnownFormats>& knownFormats()
{
    static std::list<KnownFormats> known;
    return known;
}

} // namespace

bool DocumentFormats(const QByteArray& docx, Formats& out)
{
    auto& known = knownFormats();
    for (auto it = known.begin(); it != known.end(); ++it)
        if (it->docx.constData() == docx.constData() || it->docx == docx) {
            out = it->formats;
            known.splice(known.begin(), known, it);
            return true;
        }
    Formats read;
    bool ok = false;
    std::atomic<bool> stop{false};
    const QByteArray bytes = docx; // the caller's may go while the loop runs
    const bool ran = RunBesideTheLoop(
        [&] {
            QTextDocument doc;
            if (!ReadDocument(bytes, doc, nullptr, &stop) || stop) return;
            read.plain = DocumentPlainText(doc);
            read.rtf = DocumentToRtf(doc);
            read.html = doc.toHtml();
            ok = true;
        },
        stop);
    if (!ran || !ok) return false;
    known.push_front({bytes, read});
    if (known.size() > 4) known.pop_back();
    out = std::move(read);
    return true;
}

std::unique_ptr<QTextDocument> ReadDocumentBeside(const QByteArray& docx)
{
    std::unique_ptr<QTextDocument> doc;
    std::atomic<bool> stop{false};
    QThread* const home = QThread::currentThread();
    const QByteArray bytes = docx;
    RunBesideTheLoop(
        [&] {
            auto read = std::make_unique<QTextDocument>();
            read->setUndoRedoEnabled(false);
            if (!ReadDocument(bytes, *read, nullptr, &stop) || stop) return;
            read->moveToThread(home);
            doc = std::move(read);
        },
        stop);
    return doc;
}

bool MakeWordDocPhrase(Phrase* phrase, const QByteArray& docx, QString* error)
{
    QTextDocument doc;
    if (!phrase || !ReadDocument(docx, doc, error)) return false;
    phrase->SetDataStream(QString(), QString(), QString(), nullptr, &docx, QString(), QString(), QString());
    return phrase->HasOLE();
}

} // namespace docphrase

DocPhraseCommand::DocPhraseCommand(QWidget* window, Hooks hooks) : QObject(window), window_(window), hooks_(std::move(hooks))
{
    NewDocPhraseAct = new QAction(window);
    NewDocPhraseAct->setObjectName(QStringLiteral("NewDocPhraseAct"));
    connect(NewDocPhraseAct, &QAction::triggered, this, [this] { NewDocPhrase(); });
    Translate();
    UpdateState();
}

void DocPhraseCommand::Translate()
{
    NewDocPhraseAct->setText(MwText(7850));
}

void DocPhraseCommand::UpdateState()
{
    NewDocPhraseAct->setEnabled(hooks_.canCreate && hooks_.canCreate());
}

DataNode* DocPhraseCommand::NewDocPhrase()
{
    if (!hooks_.canCreate || !hooks_.canCreate() || !hooks_.newPhrase) return nullptr;
    const QString filter = MwText(7854) + QStringLiteral(";;") + MwText(6542);
    QString file;
    if (hooks_.chooseFile) {
        file = hooks_.chooseFile(MwText(7850), filter);
    } else {
        QFileDialog dlg(window_, MwText(7850), FileDialogFolder(), filter);
        dlg.setFileMode(QFileDialog::ExistingFile);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) file = dlg.selectedFiles().first();
    }
    if (file.isEmpty()) return nullptr;
    // The document is checked before anything is made: a file that is none
    // leaves the tree as it was. It is read and checked on a thread of its
    // own, within the file commands' bounds, while the wait window answers
    // (its Cancel stops the read).
    QByteArray bytes;
    QString error;
    bool read = false;
    {
        WaitWithCancel wait(MwText(7850));
        const bool done = wait.RunInWorker([&] {
            QTextDocument probe;
            read = ReadWholeFile(file, bytes, &error, importformats::kMaxImportMemberSize)
                   && docphrase::ReadDocument(bytes, probe, &error, &wait.CancelFlag());
        });
        wait.Finish();
        if (!done) return nullptr; // cancelled: nothing made, nothing to say
    }
    if (!read) {
        if (hooks_.showError)
            hooks_.showError(MwText(7855).arg(QFileInfo(file).fileName(), error));
        return nullptr;
    }
    DataNode* item = hooks_.newPhrase();
    auto* phrase = item && item->DataType() == NodeType::Phrase ? static_cast<Phrase*>(item) : nullptr;
    if (!phrase) return nullptr;
    phrase->SetDescription(MwText(1017));
    // Read and checked above: kept as it is.
    phrase->SetDataStream(QString(), QString(), QString(), nullptr, &bytes, QString(), QString(), QString());
    return phrase;
}
