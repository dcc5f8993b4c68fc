#pragma once
// The file exports of a folder or phrase file: plain phrase XML, CSV, HTML
// and a word-processor document (.docx, written directly). Each writes the
// whole result and then replaces the target in one step, so a failed or
// cancelled export leaves an earlier file as it was.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QTextDocument;
class ContainerNode;

// The time an export writes: the item and file writers leave out what an
// export does not carry (the file's dates; the permission lists while
// CleanExport is on). The earlier state comes back when it ends.
class ExportingScope {
public:
    ExportingScope();
    ~ExportingScope();
    ExportingScope(const ExportingScope&) = delete;
    ExportingScope& operator=(const ExportingScope&) = delete;

private:
    bool items_;
    bool files_;
};

// Why the folder may not be exported, in the user's words; empty when it
// may. Its own "allow export" and that of every folder around it count;
// with `withSubfolders` (an export that writes the sub-folders whole) that of
// every folder below it too. Every export asks it before it writes.
QString ExportRefusal(const ContainerNode* folder, bool withSubfolders);

// Polled before each item is written; true stops the export (nothing is
// written).
using ExportCancel = std::function<bool()>;

// Phrase XML, UTF-16LE with byte-order mark, texts entity-escaped.
bool ExportFolderXml(ContainerNode* folder, const QString& fileName, QString* error,
                     const ExportCancel& cancel = {});

// The CSV text of a folder's direct phrase items (header line first):
// UTF-8 with a byte-order mark, CR LF line ends, every field quoted. Empty
// when cancelled.
// `notWritten` (when given) gets a line for each sub-folder, which the format
// does not hold (SubFoldersNotWritten).
QByteArray FolderCsv(ContainerNode* folder, const QString& headerLine, const ExportCancel& cancel = {});
bool ExportFolderCsv(ContainerNode* folder, const QString& fileName, QString* error,
                     const ExportCancel& cancel = {}, QStringList* notWritten = nullptr);

// What an export of a folder's own phrases leaves out: a line for each
// sub-folder with the number of phrases at or below it.
QStringList SubFoldersNotWritten(ContainerNode* folder);

// The HTML page of a folder and its sub-folders; every text is escaped.
// Empty when cancelled.
QByteArray FolderHtml(ContainerNode* folder, const ExportCancel& cancel = {});
bool ExportFolderHtml(ContainerNode* folder, const QString& fileName, QString* error,
                      const ExportCancel& cancel = {});

// Reads the word-processor document a phrase holds into a text document;
// false when it cannot.
using DocumentReader = std::function<bool(const QByteArray&, QTextDocument&)>;

// A .docx with every phrase of the folder and its sub-folders: each
// sub-folder's name as a first-level heading, each phrase's description as
// a second-level heading, its autotext as a third-level one and its hotkey
// as a line, then its content. Formatted phrases (RTF, HTML, or a document
// read by `readDocument`) keep their paragraphs, tables (merged cells, cell
// shading, borders), alignment, lists, fonts, sizes, colours, bold, italic,
// underline, strike-out and pictures; a picture phrase gives its picture. The styles and the
// numbering the document names are part of it.
bool ExportFolderDocx(ContainerNode* folder, const QString& fileName, QString* error,
                      const ExportCancel& cancel = {}, const DocumentReader& readDocument = {});

// A formatted text as a .docx package, formatted as above; empty on failure
// (error says why).
QByteArray DocumentToDocx(const QTextDocument& doc, QString* error = nullptr);

// A CSV field: doubled quotes, and a leading "'" before = + - @ so
// spreadsheets do not take the field for a formula.
QString CsvField(const QString& text);
// Text for HTML: & < > " escaped, line ends as <br/>.
QString HtmlText(const QString& text);
