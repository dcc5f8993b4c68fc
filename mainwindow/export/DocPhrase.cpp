#include "mainwindow/export/DocPhrase.h"

#include "mainwindow/files/DialogFolder.h"
#include "engine/macro/WordDocument.h"
#include "foundation/RtfDocument.h"
#include "importexport/formats/ImportModel.h"
#include "mainwindow/Texts.h"
#include "store/ZipContainer.h"
#include "store/Phrase.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QTextDocument>

namespace docphrase {

bool ReadDocument(const QByteArray& docx, QTextDocument& doc, QString* error)
{
    QString why;
    switch (ReadWordDocument(docx, doc, &why)) {
    case WordRead::Ok: return true;
    case WordRead::OldBinary: why = MwText(7857); break;
    case WordRead::NotWord: why = MwText(7856); break;
    case WordRead::Damaged:
    case WordRead::TooLarge:
    case WordRead::TextTooLong: // not bounded here
    case WordRead::Stopped:
        why = why.isEmpty() ? MwText(7856) : MwText(7856) + QStringLiteral(" (") + why + QLatin1Char(')');
        break;
    }
    if (error) *error = why;
    return false;
}

bool DocumentFormats(const QByteArray& docx, Formats& out)
{
    QTextDocument doc;
    if (!ReadDocument(docx, doc)) return false;
    out.plain = DocumentPlainText(doc);
    out.rtf = DocumentToRtf(doc);
    out.html = doc.toHtml();
    return true;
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
    // leaves the tree as it was.
    QByteArray bytes;
    QString error;
    QTextDocument probe;
    if (!ReadWholeFile(file, bytes, &error, importformats::kMaxImportMemberSize) ||
        !docphrase::ReadDocument(bytes, probe, &error)) {
        if (hooks_.showError)
            hooks_.showError(MwText(7855).arg(QFileInfo(file).fileName(), error));
        return nullptr;
    }
    DataNode* item = hooks_.newPhrase();
    auto* phrase = item && item->DataType() == NodeType::Phrase ? static_cast<Phrase*>(item) : nullptr;
    if (!phrase) return nullptr;
    phrase->SetDescription(MwText(1017));
    docphrase::MakeWordDocPhrase(phrase, bytes, &error);
    return phrase;
}
