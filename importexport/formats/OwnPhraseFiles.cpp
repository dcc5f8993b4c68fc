/*
 * Reads this program's own phrase files for an import. OpenOwnContainer tries two passwords and
 * gives back the zip whose "phrases.wqx" opens. ReadPhraseFileHeader takes the import flags from
 * the zip comment and the description from the start of the XML (or the flags from the first lines
 * of plain XML), then asks for the container password. ReadOwnPhraseFile checks the writer's
 * version, parses the XML into a scratch PhraseFile, and writes it again in the current form,
 * collecting its pictures and documents in a MemoryMembers.
 */
#include "importexport/formats/OwnPhraseFiles.h"

#include "foundation/DelphiFormat.h"
#include "foundation/Errors.h"
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/DataNode.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/FileStorage.h"
#include "store/Passwords.h"
#include "store/PhraseXml.h"

#include <QFileInfo>

namespace importformats {

namespace {

const QString kPhrases = QStringLiteral("phrases.wqx");
const QString kPwd = QStringLiteral("pwd.xml");

// "2.6.0" -> 2006000; a text that is no version gives 0.
int versionNumber(const QString& text)
{
    // Each of the first three parts fills three decimal digits: "2.6.0" gives 2*1000000 + 6*1000 +
    // 0 = 2006000. Missing parts count as 0 ("7" gives 7000000), a part above 999 counts as 999,
    // and one that is not a number makes the whole result 0.
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    int v = 0;
    for (int i = 0; i < 3; ++i) {
        bool ok = true;
        const int n = i < parts.size() ? parts.at(i).toInt(&ok) : 0;
        if (!ok) return 0;
        v = v * 1000 + qBound(0, n, 999);
    }
    return v;
}

// Accepts "-1", "1" or "True" as true and "0" or "False" as false, the words in any case. Any
// other text returns false and leaves `v` as it was, so the caller's default stays.
bool boolText(const QString& t, bool& v)
{
    const QString s = t.trimmed();
    if (s == u"-1" || s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || s == u"1") {
        v = true;
        return true;
    }
    if (s == u"0" || s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        v = false;
        return true;
    }
    return false;
}

QString decodeDescription(const QString& stored, int v)
{
    // Versions before 2006000, and the two listed ranges, store entity-escaped text. Its
    // characters are turned back into bytes and read as UTF-8 before unescaping. For example,
    // 6000100 takes this path and 6000147 takes Base64.
    const bool entities = v < 2006000 || (v >= 6000056 && v <= 6000146) || (v >= 7000000 && v <= 7000005);
    if (entities) return XMLUnescapeText(QString::fromUtf8(StringToWin1252(stored)));
    // From 2006000 on the element writer stores Base64 of UTF-8, which is
    // what files of the current format carry.
    return XMLDecodeBase64Text(stored);
}

} // namespace

bool MemoryMembers::extractMember(const QString& name, QByteArray& data)
{
    const auto it = members.constFind(name);
    if (it == members.constEnd()) return false;
    // An unknown name returns false and leaves `data` unchanged; addMember below replaces any
    // earlier bytes under the same name.
    data = *it;
    return true;
}

bool MemoryMembers::addMember(const QString& name, const QByteArray& data)
{
    members.insert(name, data);
    return true;
}

std::unique_ptr<ZipContainer> OpenOwnContainer(const QByteArray& bytes)
{
    // The package password is tried first. A container is returned only when its "phrases.wqx"
    // opens; otherwise the next password is tried. Once Open throws, the search ends with nullptr
    // and no further password is tried.
    for (const QString& pwd : {FormatKeys().PackagePassword, FormatKeys().ContainerPassword}) {
        try {
            auto zip = ZipContainer::Open(bytes, pwd);
            if (zip->MemberOpens(kPhrases)) return zip;
        } catch (const KestrovaException&) {
            return nullptr;
        }
    }
    return nullptr;
}

bool PassContainerPassword(const ZipContainer& zip, const QString& fileName, IImportPrompts& prompts)
{
    if (!zip.HasMember(kPwd)) return true;
    PasswordRecord rec;
    // No prompt when there is no record, it cannot be loaded, or it holds no password.
    if (!LoadPassword(zip, rec) || rec.Pwd.isEmpty()) return true;
    bool retry = false;
    for (;;) {
        QString typed;
        // The first prompt has `retry` false; each wrong entry pauses and asks again with `retry`
        // true, until the password matches or the user cancels.
        if (!prompts.AskPassword(fileName, retry, typed)) return false;
        if (CheckStoredPassword(rec.Pwd, typed)) return true;
        PauseAfterWrongPassword();
        retry = true;
    }
}

bool ReadPhraseFileHeader(const QString& path, IImportPrompts& prompts, PhraseFileHeader& header)
{
    // Reset first, so each early return hands back the defaults. A missing, unreadable, oversized
    // or empty file gives true.
    header = PhraseFileHeader();
    QByteArray bytes;
    if (!QFileInfo(path).isFile() || !ReadWholeFile(path, bytes, nullptr, kMaxImportFileSize) || bytes.isEmpty())
        return true;
    if (IsZipData(bytes)) {
        std::unique_ptr<ZipContainer> zip;
        try {
            zip = OpenOwnContainer(bytes);
            if (!zip) return true;
            const QStringList lines = Win1252ToString(zip->Comment()).split(QStringLiteral("\r\n"));
            if (lines.size() >= 6) {
                bool v;
                if (boolText(lines[2], v)) header.importOnly = v;
                if (boolText(lines[3], v)) header.silent = v;
                if (boolText(lines[4], v)) header.optimize = v;
                if (boolText(lines[5], v)) header.doMerge = v;
                const int version = versionNumber(lines[0]);
                // Only the first GetMaxHeaderLength characters are searched, so a description
                // closing after that limit is left empty.
                const QString xml = DecodeTextFile(zip->Extract(kPhrases)).left(FileNode::GetMaxHeaderLength());
                const qsizetype open = xml.indexOf(QLatin1String("<description>"));
                if (open >= 0) {
                    // 13 is the length of "<description>".
                    const qsizetype from = open + 13;
                    const qsizetype close = xml.indexOf(QLatin1String("</description>"), from);
                    if (close >= from) header.description = decodeDescription(xml.mid(from, close - from), version);
                }
            }
        } catch (const KestrovaException&) {
            // A damaged container: the import reports it.
        }
        // Every container with a password asks for it, whatever its comment says.
        try {
            // `zip` is still set when reading the comment threw after the container opened, so the
            // prompt still runs. An exception from the prompt step gives true.
            if (zip) return PassContainerPassword(*zip, QFileInfo(path).fileName(), prompts);
        } catch (const KestrovaException&) {
        }
        return true;
    }
    // Plain phrase XML: the first lines up to the first item.
    const QStringList lines = SplitLines(DecodeTextFile(bytes));
    // `found` counts matched tags over all lines; the scan stops after three, or at the first
    // folder, file, phrase or variable line. Plain XML leaves `doMerge` and the description at
    // their defaults.
    int found = 0;
    for (const QString& line : lines) {
        const std::pair<const char*, bool*> tags[] = {
            {"onlyimport", &header.importOnly}, {"silent", &header.silent}, {"ignoreduplicates", &header.optimize}};
        for (const auto& [tag, flag] : tags) {
            const QString open = QStringLiteral("<%1>").arg(QLatin1String(tag));
            const qsizetype at = line.indexOf(open);
            if (at < 0) continue;
            ++found;
            const qsizetype close = line.indexOf(QStringLiteral("</%1>").arg(QLatin1String(tag)), at);
            bool v;
            if (close >= 0 && ParseXmlBool(line.mid(at + open.size(), close - at - open.size()), v)) *flag = v;
        }
        if (found >= 3) break;
        if (line.contains(QLatin1String("<folder>")) || line.contains(QLatin1String("<file>")) ||
            line.contains(QLatin1String("<phrase>")) || line.contains(QLatin1String("<variable>")))
            break;
    }
    return true;
}

OwnFileContent ReadOwnPhraseFile(const QByteArray& bytes, int fileVersion)
{
    OwnFileContent out;
    // Returns a copy of `out` marked Damaged with the cause.
    const auto damaged = [&out](const QString& why) {
        out.status = OwnFileContent::Status::Damaged;
        out.message = why;
        return out;
    };
    QByteArray xml;
    std::unique_ptr<ZipContainer> zip;
    if (IsZipData(bytes)) {
        zip = OpenOwnContainer(bytes);
        if (!zip) return damaged(QStringLiteral("\"phrases.wqx\" is missing or opens with neither the package nor the phrase-file password"));
        try {
            const QStringList comment = Win1252ToString(zip->Comment()).split(QStringLiteral("\r\n"));
            // An empty comment splits into one empty line, whose version is 0, so it never counts
            // as newer. A newer writer stops here before anything is parsed.
            if (!comment.isEmpty() && versionNumber(comment[0]) > versionNumber(FileStorageSettings().ProgramVersion)) {
                out.status = OwnFileContent::Status::NewerVersion;
                out.writerVersion = comment.value(1);
                return out;
            }
            xml = zip->Extract(kPhrases);
        } catch (const KestrovaException& e) {
            return damaged(e.Message());
        }
    } else {
        xml = bytes;
    }
    // Text of another encoding than UTF-16LE (a hand-written UTF-8 or 8-bit
    // XML file) is read by its byte-order mark or as UTF-8.
    if (!xml.startsWith("\xFF\xFE")) {
        QByteArray u;
        XMLAppendUtf16(u, QString(QChar(kXMLByteOrderMark)) + DecodeTextFile(xml));
        xml = u;
    }
    // The file is read into an item of its own with its version, so the
    // version and the file-level elements stay with that item; only the
    // items below go on, written in the current form.
    PhraseFile scratch(nullptr, nullptr, nullptr, QString(), QString());
    scratch.SetFileVersion(fileVersion);
    // While parsing, phrases take their pictures and documents from the opened container; `zip`
    // outlives the parse.
    scratch.SetZipArch(zip.get());
    const bool wasImporting = CurrentStoreSettings().IsImporting;
    // The importing flag is raised only for this parse and restored on both the success and the
    // failure path.
    CurrentStoreSettings().IsImporting = true;
    try {
        XMLParseStream(xml, [&scratch](PXMLTag t) { scratch.OnTag(t); },
                       [&scratch](const QString& n, const QString& t) { scratch.OnDataTag(n, t); });
    } catch (const KestrovaException& e) {
        CurrentStoreSettings().IsImporting = wasImporting;
        scratch.SetZipArch(nullptr);
        return damaged(e.Message());
    }
    CurrentStoreSettings().IsImporting = wasImporting;
    // The phrases hold their pictures and documents now; writing them again
    // leaves those members here, to go with the XML.
    MemoryMembers kept;
    // Writing goes into `kept` instead of the source container, so the members written stay in
    // memory alongside the new XML.
    scratch.SetZipArch(&kept);
    QString s;
    try {
        s = scratch.GenHeaderXML();
        s += scratch.ChildrenToXML();
        s += scratch.GenFooterXML();
    } catch (...) {
        // The scratch file drops its pointer to `kept` before the exception leaves, as it does on
        // the normal path below.
        scratch.SetZipArch(nullptr);
        throw;
    }
    scratch.SetZipArch(nullptr);
    XMLAppendUtf16(out.phraseXml, QString(QChar(kXMLByteOrderMark)) + s);
    out.members = std::move(kept.members);
    return out;
}

} // namespace importformats
