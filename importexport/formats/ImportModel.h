#pragma once
// What the readers of other programs' files build: a small tree of folders
// and phrases, written out as the store's own phrase XML so the phrase store
// parses every import the same way (tag and data callbacks of the target
// folder). Readers never touch the live phrase tree.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace importformats {

struct ImportNode {
    enum class Kind { Folder, Phrase };
    Kind kind = Kind::Phrase;
    QString description;
    QString autotext;
    QString text; // plain text
    QString rtf;
    bool hasRtf = false; // an "rtf" element is written even when empty
    // Option elements written as they stand ("remchar" "-1", "amodeleft" "2").
    std::vector<std::pair<QString, QString>> options;
    std::vector<ImportNode> children;

    static ImportNode Folder(const QString& description);
    static ImportNode Phrase(const QString& description, const QString& text,
                             const QString& autotext = QString());
    ImportNode& Add(ImportNode child);
    void SetOption(const QString& name, const QString& value);
    bool HasPhrase() const;
};

// The folder an import of a phrase list makes: hidden from the popup menu,
// autotexts on and replacing the typed abbreviation, pasted or typed by
// `autoPaste`.
ImportNode ImportListFolder(const QString& name, bool autoPaste);

// What one reader made of one file.
struct ReadResult {
    std::vector<ImportNode> nodes;
    // Options of the folder the import lands in (the root's elements).
    std::vector<std::pair<QString, QString>> rootOptions;
    QString error; // why the file was refused; empty when it was read
    bool Ok() const { return error.isEmpty(); }
    static ReadResult Refused(const QString& why)
    {
        ReadResult r;
        r.error = why;
        return r;
    }
};

// The phrase XML of `nodes` below a root "phrases" element, as UTF-16LE with
// byte-order mark (the form XMLParseStream reads). `rootOptions` are option
// elements of the root: the parse gives them to the target folder.
// Phrases are written with the autotext options (character modes, paste,
// replace, case) of the folders around them unless they set their own, so
// a folder's trigger rules reach the phrases made in it.
QByteArray BuildPhraseXml(const std::vector<ImportNode>& nodes,
                          const std::vector<std::pair<QString, QString>>& rootOptions = {});

// Text of a file whose encoding the file does not state: a byte-order mark
// (UTF-8, UTF-16LE, UTF-16BE) decides; without one, valid UTF-8 is read as
// UTF-8 and anything else as Windows-1252 (the 8-bit form of these files).
QString DecodeTextFile(const QByteArray& bytes);
// Lines of such a text, split at CR LF, LF or CR.
QStringList SplitLines(const QString& text);

// A description made from a text: the first `maxLength` characters, control
// characters replaced by blanks, trimmed.
QString DescriptionFromText(const QString& text, int maxLength);

// Upper bound of any file these readers take into memory.
inline constexpr qint64 kMaxImportFileSize = qint64(256) << 20;
// Largest member a reader inflates from the zip formats whose real members
// are small (Word templates, AutoCorrect lists, GhostTyper items), well below
// the phrase file's own member limit.
inline constexpr qint64 kMaxImportMemberSize = qint64(32) << 20;
// Deepest element nesting accepted in an imported XML file.
inline constexpr int kMaxXmlDepth = 256;

} // namespace importformats
