#pragma once
// What the readers of other programs' files build: a small tree of folders
// and phrases, written out as the store's own phrase XML so the phrase store
// parses every import the same way (tag and data callbacks of the target
// folder). Readers never touch the live phrase tree.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QXmlStreamReader>
#include <functional>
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
    QString folderName; // the name the file gives the imported folder (a Texter bundle's); empty: the file's name
    bool tooLarge = false; // refused for the memory its import would take, not for its content
    bool cancelled = false; // the user stopped the reading
    // What the file held that the import does not bring, one line each
    // (which entry and why), and the entries brought without a setting
    // the program has no equal for: the import names them to the user.
    QStringList leftOut;
    QStringList notCarried;
    bool Ok() const { return error.isEmpty() && !cancelled; }
    static ReadResult Refused(const QString& why)
    {
        ReadResult r;
        r.error = why;
        return r;
    }
};

// What one entry of the import costs beside its characters (the node, its
// strings and options, its share of the phrase XML), and what one element
// of an XML file costs in a reader's element tree.
inline constexpr qint64 kEntryOverhead = 320;
inline constexpr qint64 kElementOverhead = 96;

// Asked by a reader now and then; true once the user cancelled the import.
using CancelCheck = std::function<bool()>;

// The memory one import may take, the process's resident size measured:
// four times the file (at least 64 MB, for small lists of many entries)
// above what the process held when the import began. Made by the caller
// around the whole import (file, reader, phrase XML); the readers' guards on
// the same thread measure against it.
class ImportMemory {
public:
    explicit ImportMemory(qint64 inputBytes);
    ~ImportMemory();
    ImportMemory(const ImportMemory&) = delete;
    ImportMemory& operator=(const ImportMemory&) = delete;

    // The import running on this thread, or null.
    static const ImportMemory* Current();
    // Whether `more` bytes still fit beside what the process holds now.
    bool Fits(qint64 more) const;
    // The process's resident size in bytes; 0 where it cannot be measured
    // (then nothing is refused by it).
    static qint64 Resident();

private:
    qint64 ceiling_ = 0;
    const ImportMemory* outer_ = nullptr;
};

// What a reader may spend on one file. Every entry it makes is counted with
// the memory it takes; a file whose entries would take more than 64 MB and
// four times the file (millions of nearly empty entries) is refused, and so
// is one that would take the process past its ImportMemory; the reading
// stops once the user cancels.
class ReadGuard {
public:
    explicit ReadGuard(qint64 inputBytes, CancelCheck cancelled = {});
    // Counts an entry of `chars` characters in all; false once the reading
    // must stop (the budget is spent or the user cancelled). An element of
    // an XML file counts with `kElementOverhead`.
    bool Take(qsizetype chars, qint64 overhead = kEntryOverhead);
    // Take for an entry about to be added to `list`: a list that is full
    // grows to twice its room and holds both for a moment.
    template <class List>
    bool TakeInto(const List& list, qsizetype chars)
    {
        if (list.size() == list.capacity() && !Fits(qint64(list.capacity()) * 2 * qint64(sizeof(list[0])))) return false;
        return Take(chars);
    }
    // Whether `more` bytes, about to be taken at once, still fit; false
    // (and stopped) when not.
    bool Fits(qint64 more);
    // Lets the user's Cancel through between steps that make no entry;
    // false once the reading must stop.
    bool Go();
    bool Stopped() const { return cancelled_ || over_; }
    // What a reader returns once stopped: cancelled, or refused as too large.
    ReadResult Stop() const;
    qint64 Budget() const { return budget_; }

private:
    CancelCheck check_;
    qint64 budget_;
    qint64 spent_ = 0;
    qint64 measuredAt_ = 0; // spent_ when the process was last measured
    qint64 entries_ = 0;
    unsigned calls_ = 0;
    bool cancelled_ = false;
    bool over_ = false;
};

// The refusal of a file whose import would take more memory than it may:
// a sound file of many entries is no damaged one, and is not called so.
ReadResult RefusedAsTooLarge(qint64 entries);

// An XML reader given the file a piece at a time: given the whole file at
// once, the reader would hold all of it as text before its first element.
class XmlPieceReader {
public:
    explicit XmlPieceReader(const QByteArray& bytes) : bytes_(bytes) { feed(); }
    QXmlStreamReader& Reader() { return r_; }
    // The next token, with more of the file given to the reader as it
    // needs it.
    QXmlStreamReader::TokenType Next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = r_.readNext();
            if (r_.error() != QXmlStreamReader::PrematureEndOfDocumentError || !feed()) return t;
        }
    }
    bool AtEnd() const { return r_.atEnd(); }

private:
    bool feed()
    {
        if (fed_ >= bytes_.size()) return false;
        const qsizetype piece = 1 << 20;
        r_.addData(bytes_.mid(fed_, piece));
        fed_ += piece;
        return true;
    }
    const QByteArray& bytes_;
    QXmlStreamReader r_;
    qsizetype fed_ = 0;
};

// Walks the lines of a text, split at CR LF, LF or CR, without copying it.
// A last empty line after the final line break is no line. With
// `loneCrEndsLine` false a CR that no LF follows stays in its line (lists
// whose entries hold such line breaks of their own).
class LineCursor {
public:
    explicit LineCursor(QStringView text, bool loneCrEndsLine = true) : text_(text), loneCr_(loneCrEndsLine) {}
    bool Next(QStringView& line);
    bool AtEnd() const { return pos_ >= text_.size(); }
    qsizetype Position() const { return pos_; }
    void Seek(qsizetype pos) { pos_ = pos; }

private:
    QStringView text_;
    bool loneCr_ = true;
    qsizetype pos_ = 0;
};

// The phrase XML of `nodes` below a root "phrases" element, as UTF-16LE with
// byte-order mark (the form XMLParseStream reads). `rootOptions` are option
// elements of the root: the parse gives them to the target folder.
// Phrases are written with the autotext options (character modes, paste,
// replace, case) of the folders around them unless they set their own, so
// a folder's trigger rules reach the phrases made in it.
// Empty once `cancelled` says yes, and with `tooLarge` set when the XML
// would take the process past the running ImportMemory.
QByteArray BuildPhraseXml(const std::vector<ImportNode>& nodes,
                          const std::vector<std::pair<QString, QString>>& rootOptions = {},
                          const CancelCheck& cancelled = {}, bool* tooLarge = nullptr);


// Text of a file whose encoding the file does not state: a byte-order mark
// (UTF-8, UTF-16LE, UTF-16BE) decides; without one, valid UTF-8 is read as
// UTF-8 and anything else as Windows-1252 (the 8-bit form of these files).
QString DecodeTextFile(const QByteArray& bytes);
// The text of a phrase list: decoded as above and ending at the first NUL
// character, where a text file never has one (the rest is binary, such as
// the zeros of a file whose end was never written).
QString DecodeTextList(const QByteArray& bytes);
// Lines of such a text, split at CR LF, LF or CR.
QStringList SplitLines(const QString& text);

// A description made from a text: the first `maxLength` characters, control
// characters replaced by blanks, trimmed.
QString DescriptionFromText(const QString& text, int maxLength);

// Another program's text as phrase text that types it as it stands: each
// "{#" (which would start one of the program's macros) with its brace as a
// character code, "{#asc 123}#".
QString LiteralText(QString text);

// A conversion of another program's placeholders and keys into the
// program's macros.
using MacroConversion = std::function<QString(const QString&)>;
// The other way, for files other programs read (exports): each brace kept
// as a character code before a "#" ("{#asc 123}#") written as the "{" it
// stands for. `convert` (may be empty) turns the program's macros into the
// other program's notation; the literal braces are held out of it.
QString LiteralBracesWritten(const QString& text, const MacroConversion& convert = {});
// Whether a "{" before the given character opens the other program's own
// syntax ("{$key ...}", "{@INPUT ...}"), which its conversion reads.
using OwnBrace = std::function<bool(QChar)>;

// Another program's text as phrase text: `convert` turns that program's own
// placeholders and keys into macros, and nothing else of the text runs as
// one. Each "{" of the text is held out of the conversion (a character the
// text does not hold stands in its place) and typed as written afterwards,
// as a character code where a "#" follows it; only a "{" that `own` says
// opens the other program's syntax is left to the conversion. So no "{#"
// the text has, or that the conversion joins by taking out what stood
// between "{" and "#", becomes a macro. Without `own` every "{" is held out.
QString ConvertForeignText(const QString& text, const MacroConversion& convert, const OwnBrace& own = {});
// For ConvertForeignText: the other program reads every "{" that does not
// start a "{#" (braces of its own key names, date shifts).
bool OwnUnlessMacro(QChar next);
// The same for RTF, whose literal braces are "\{" and "\}" and whose
// macros are written "\{#...\}": each escaped "{" of the text is held out
// of `convert` (which may be empty) and typed as written.
QString ConvertForeignRtf(const QString& rtf, const MacroConversion& convert = {});

// A character of the private use area that `text` does not hold, to stand
// in for something while the text is converted.
QChar UnusedMark(QStringView text);

// Upper bound of any file these readers take into memory.
inline constexpr qint64 kMaxImportFileSize = qint64(256) << 20;
// Largest member a reader inflates from the zip formats whose real members
// are small (Word templates, AutoCorrect lists, GhostTyper items), well below
// the phrase file's own member limit.
inline constexpr qint64 kMaxImportMemberSize = qint64(32) << 20;
// Deepest element nesting accepted in an imported XML file.
inline constexpr int kMaxXmlDepth = 256;

} // namespace importformats
