#pragma once
// The file exports of a folder or phrase file: plain phrase XML, CSV, HTML
// and a word-processor document (.docx, written directly). Each writes the
// whole result and then replaces the target in one step, so a failed or
// cancelled export leaves an earlier file as it was.
#include <QString>
#include <functional>

class TCustomQuvFolder;

// The time an export writes: the item and file writers leave out what an
// export does not carry (the file's dates; the permission lists while
// CleanExport is on). The earlier state comes back when it ends.
class TExportingScope {
public:
    TExportingScope();
    ~TExportingScope();
    TExportingScope(const TExportingScope&) = delete;
    TExportingScope& operator=(const TExportingScope&) = delete;

private:
    bool items_;
    bool files_;
};

// Polled between items; true stops the export (nothing is written).
using TExportCancel = std::function<bool()>;

// Phrase XML, UTF-16LE with byte-order mark, texts entity-escaped.
bool ExportFolderXml(TCustomQuvFolder* folder, const QString& fileName, QString* error,
                     const TExportCancel& cancel = {});

// The CSV text of a folder's direct phrase items (header line first):
// UTF-8 with a byte-order mark, CR LF line ends, every field quoted.
QByteArray FolderCsv(TCustomQuvFolder* folder, const QString& headerLine);
bool ExportFolderCsv(TCustomQuvFolder* folder, const QString& fileName, QString* error,
                     const TExportCancel& cancel = {});

// The HTML page of a folder and its sub-folders; every text is escaped.
QByteArray FolderHtml(TCustomQuvFolder* folder);
bool ExportFolderHtml(TCustomQuvFolder* folder, const QString& fileName, QString* error,
                      const TExportCancel& cancel = {});

// A .docx with every phrase of the folder and its sub-folders: each
// sub-folder's name as a first-level heading, each phrase's description as
// a second-level heading, then its text. Formatted phrases keep their
// paragraphs, bold, italic and underline; the headings' styles are part of
// the document.
bool ExportFolderDocx(TCustomQuvFolder* folder, const QString& fileName, QString* error,
                      const TExportCancel& cancel = {});

// A CSV field: doubled quotes, and a leading "'" before = + - @ so
// spreadsheets do not take the field for a formula.
QString CsvField(const QString& text);
// Text for HTML: & < > " escaped, line ends as <br/>.
QString HtmlText(const QString& text);
