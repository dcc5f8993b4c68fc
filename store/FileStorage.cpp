// Phrase files on disk: locations, the container and its phrase XML, local
// load and save, passwords. State and batches, backups, cache copies and
// special files are in FileNodeState.cpp, FileNodeBackups.cpp, FileNodeCache.cpp
// and FileNodeSpecial.cpp.
#include "store/FileStorage.h"
#include "store/FileStorageHelpers.h"

#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/PhraseFileReadAhead.h"
#include "store/Passwords.h"
#include "store/PhraseXml.h"
#include "store/StoreContext.h"
#include "store/XMLConfigFile.h"
#include "foundation/Errors.h"
#include "foundation/DelphiFormat.h"
#include "foundation/SystemHelpers.h"
#include "foundation/Logger.h"
#include "foundation/SecretStore.h"
#include "foundation/StringParsing.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTimer>
#include <exception>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

QString DefaultSettingsFolder()
{
    const QString s = FileStorageSettings().SettingsFolder;
    if (!s.isEmpty()) return s;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Kestrova");
}

QString DefaultPhraseFolder()
{
    const QString s = FileStorageSettings().PhraseFolder;
    if (!s.isEmpty()) return s;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kestrova");
}

namespace filestorage {

const QString kHeaderDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");

QString boolText(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }
QString boolNum(bool v) { return v ? QStringLiteral("-1") : QStringLiteral("0"); }

bool readBool(const QString& s, bool def)
{
    const QString t = s.trimmed();
    if (t.compare(QLatin1StringView("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1StringView("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v != 0 : def;
}

// Dates are day numbers since 1899-12-30, written in the same float form as
// every node's dates ("," as separator, short exponent "1E-5").
QString dateText(double d)
{
    return FloatToStrSep(QLatin1Char(','), d);
}

// A Dropbox location is a path below the application's Dropbox folder:
// characters its file names may not hold are replaced or dropped.
QString normalizeDropBoxPath(QString p)
{
    p.replace(QLatin1Char(':'), QLatin1Char('-'));
    p.replace(QLatin1Char('\\'), QLatin1Char('_'));
    p.replace(QLatin1Char('|'), QLatin1Char('-'));
    p.remove(QLatin1Char('?'));
    p.remove(QLatin1Char('*'));
    p.remove(QLatin1Char('"'));
    return p;
}

bool readDate(const QString& s, double& out)
{
    QString t = s.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = QLocale::c().toDouble(t, &ok);
    if (ok) out = d;
    return ok;
}

double fileTimeUtc(const QString& path)
{
    const QDateTime t = QFileInfo(path).lastModified().toUTC();
    if (!t.isValid()) return 0;
    return UtcToDayNumber(t);
}

int versionStrToInt(const QString& v)
{
    const QStringList parts = v.trimmed().split(QLatin1Char('.'));
    int result = 0;
    for (int i = 0; i < 3; ++i) {
        result *= 1000;
        if (i < parts.size()) result += std::clamp(parts[i].toInt(), 0, 999);
    }
    return result;
}

// $VAR, ${VAR} and %VAR% are replaced by the environment's values.
QString expandEnvVars(const QString& path)
{
    if (!path.contains(QLatin1Char('$')) && !path.contains(QLatin1Char('%'))) return path;
    static const QRegularExpression re(QStringLiteral("\\$\\{(\\w+)\\}|\\$(\\w+)|%(\\w+)%"));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(path);
    while (it.hasNext()) {
        const auto m = it.next();
        QString name = m.captured(1);
        if (name.isEmpty()) name = m.captured(2);
        if (name.isEmpty()) name = m.captured(3);
        out += path.mid(last, m.capturedStart() - last);
        out += env.contains(name) ? env.value(name) : m.captured();
        last = m.capturedEnd();
    }
    out += path.mid(last);
    return out;
}

// One safe file-name component.
QString sanitizeFileName(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c))
            out += QLatin1Char('_');
        else
            out += c;
    }
    while (out.startsWith(QLatin1Char('.'))) out[0] = QLatin1Char('_');
    return out.isEmpty() ? QStringLiteral("_") : out;
}

QString lastUrlSegment(const QString& loc)
{
    QString s = loc;
    while (s.endsWith(QLatin1Char('/'))) s.chop(1);
    return s.mid(s.lastIndexOf(QLatin1Char('/')) + 1);
}

// Fills the "%s" places of a translated text in order.
QString formatText(int number, const QStringList& args)
{
    return store::translate(number, args);
}

void showError(int captionNo, const QString& text)
{
    // A background check takes no focus from the program the user works in.
    // Nor does an end nobody asked for at the screen wait on a box.
    if (FileNode::InBackgroundLoad() || store::context().endsUnaskedBy > 0) {
        AppLogger().Add(QStringLiteral("%1: %2").arg(store::translate(captionNo), text), true, Logger::lcExceptions);
        return;
    }
    if (FileStorageUI().ShowError) FileStorageUI().ShowError(store::translate(captionNo), text);
}

void showInfo(int captionNo, const QString& text)
{
    if (store::context().endsUnaskedBy > 0) {
        AppLogger().Add(QStringLiteral("%1: %2").arg(store::translate(captionNo), text), true, Logger::lcData);
        return;
    }
    if (FileStorageUI().ShowInfo) FileStorageUI().ShowInfo(store::translate(captionNo), text);
}

bool questionsWait()
{
    return store::context().endsUnaskedBy <= 0 && FileStorageUI().QuestionsWait && FileStorageUI().QuestionsWait();
}

void whenQuestionsMay(const std::weak_ptr<char>& alive, std::function<void()> then)
{
    if (alive.expired()) return;
    if (!questionsWait() || !QCoreApplication::instance()) {
        then();
        return;
    }
    QTimer::singleShot(250, QCoreApplication::instance(),
                       [alive, then = std::move(then)]() mutable { whenQuestionsMay(alive, std::move(then)); });
}

QString locationTypeSuffix(FileLocationKind t)
{
    static const char* s[] = {"_Local", "_Network", "_HTTP", "_FTP", "_SQL", "_DropBox"};
    return QString::fromLatin1(t < 6 ? s[t] : "_Local");
}

} // namespace filestorage

using namespace filestorage;

// ---------------------------------------------------------------------------
// Locations

QString FileNode::LocalLocation() const
{
    // %NAME% as in files made elsewhere, and $NAME / ${NAME} of this system.
    return expandEnvVars(ExpandEnvVars(fLocalLocation));
}

QString FileNode::LocationText(FileLocationKind AType) const
{
    switch (AType) {
    case 0: return fLocalLocation;
    case 1: return fServerLocation;
    case 2: return fURLLocation;
    case 3: return fFTPLocation;
    case 4: return fSQLLocation;
    case 5: return fDropBoxLocation;
    default: return {};
    }
}

void FileNode::SetLocationText(FileLocationKind AType, const QString& Value)
{
    switch (AType) {
    case 0: fLocalLocation = Value; break;
    case 1: fServerLocation = Value; break;
    case 2: fURLLocation = keepPasswordAside(this, 2, Value); break;
    case 3: fFTPLocation = keepPasswordAside(this, 3, Value); break;
    case 4: fSQLLocation = Value; break;
    case 5: fDropBoxLocation = Value; break;
    default: break;
    }
}

QString FileNode::GetCurrentFile(bool GetCache) const
{
    if (fCacheLoaded && GetCache) {
        const QString c = GetCacheFileName();
        if (!c.isEmpty()) return c;
    }
    if (fFileType == 0) return LocalLocation();
    // Shown and logged: never with a password.
    return LocationForLog(fFileType, LocationText(fFileType));
}

QString FileNode::GetLocation() const
{
    return fFileType == 0 ? LocalLocation() : LocationText(fFileType);
}

void FileNode::SetFileLocation(FileLocationKind Value)
{
    if (Value > 5) Value = 0;
    const bool wasServer = fFileType == 1;
    fFileType = Value;
    if (ParentMainFile() && ParentMainFile() != this) {
        if (wasServer != (Value == 1) && ParentMainFile()->OnFileNetworkChange)
            ParentMainFile()->OnFileNetworkChange(this, Value == 1);
        ParentMainFile()->FilePoliciesChanged(this);
    }
}

int FileNode::SetLocation(const QString& newPathIn, FileLocationKind AFileType, bool)
{
    QString newPath = newPathIn.trimmed();
    // Compared, logged and kept without a password.
    if (AFileType == 2 || AFileType == 3) newPath = keepPasswordAside(this, AFileType, newPath);
    LogMessage(QStringLiteral("Setting new file location: \"%1\" of type %2").arg(LocationForLog(AFileType, newPath)).arg(AFileType));
    PhraseRoot* main = ParentMainFile();
    if (main && main != this && !newPath.isEmpty() && !main->CheckDuplicatePath(newPath, AFileType, this)) {
        LogMessage(QStringLiteral("Duplicate location"));
        return 2;
    }
    if (AFileType == fFileType && newPath == LocationText(AFileType)) return 1;
    if (AFileType != 0 || !fLocalLocation.isEmpty()) SetLocationChanged(true);
    if (Loading()) return 1;

    fFirstPassword = true;
    LastWrong = false;
    const bool special = DataType() == NodeType::Extended;
    const QString current = GetCurrentFile(false);
    if (!current.isEmpty()) {
        LogMessage(QStringLiteral("Checking new location..."));
        if (AFileType == 0 && !newPath.isEmpty()) {
            const QFileInfo fi(expandEnvVars(newPath));
            const QString dir = fi.absolutePath();
            const bool usable = QFileInfo(dir).isDir() ? QFileInfo(dir).isWritable() || fi.exists() : QDir().mkpath(dir);
            if (!usable && !IsNetworkPath(fi.absoluteFilePath())) {
                fLastFileError = 4;
                return 0;
            }
        }
        if ((AFileType == 2 && !IsValidURLLocation(newPath)) || (AFileType == 3 && !IsValidFTPLocation(newPath))) {
            LogMessage(QStringLiteral("Not a location of a phrase file: %1").arg(LocationForLog(AFileType, newPath)));
            return 0;
        }
        if (!special && main && main->OnFileLocationChanged) {
            bool shouldSave = true;
            main->OnFileLocationChanged(this, current, newPath, shouldSave);
            SkipSave = !shouldSave;
        }
        if (main) main->RemoveDesktopEntry(current);
        SaveFile();
        DeleteCacheFile();
    }
    if (!newPath.isEmpty()) {
        QString p = newPath;
        if (AFileType == 4) {
            const QFileInfo fi(p);
            p = fi.path() + QStringLiteral("/phrases.quvsql");
        } else if (AFileType == 5) {
            p = normalizeDropBoxPath(p);
            if (!p.right(4).endsWith(QLatin1StringView(".wqx"), Qt::CaseInsensitive)) p += QStringLiteral(".wqx");
        }
        SetLocationText(AFileType, p);
    }
    LogMessage(QStringLiteral("New location set: %1").arg(LocationForLog(AFileType, newPath)));
    SetFileLocation(AFileType);
    Clear();
    SetDescription(QString());
    ApplyDefaultDescription(this);
    LoadByLocation();
    if (!special && main && main != this) main->SetModified(true);
    return 1;
}

// ---------------------------------------------------------------------------
// Phrase XML and the container

QString FileNode::GenHeaderXML() const
{
    QString s = kHeaderDecl;
    XMLAppendElement(s, QStringLiteral("phrases"), QString(), true, false, false);
    XMLAppendElement(s, QStringLiteral("min_ver"), QString::fromLatin1(fileformat::kMinVersion), true, true, false);
    return s;
}

QString FileNode::GenFooterXML() const
{
    return XMLWriteElement(QStringLiteral("phrases"), QString(), false, true, false);
}

int FileNode::GetMaxHeaderLength()
{
    // Header, the line of an empty "description" element, and room for the
    // file-level elements.
    return 77 + 29 + 2280;
}

QString FileNode::GenFileNode(XMLTextMode mode)
{
    QString s;
    if (!fCanCache) XMLAppendElement(s, QStringLiteral("docache"), QStringLiteral("False"), true, true, false);
    if (!FileStorageSettings().IsExporting)
        XMLAppendElement(s, QStringLiteral("modified"), dateText(store::nowUtc()), true, true, false);
    if (!fDoUDP) XMLAppendElement(s, QStringLiteral("autofind"), QStringLiteral("False"), true, true, false);
    XMLAppendElement(s, QStringLiteral("nextid"), QString::number(fNextID), true, true, false);
    XMLAppendElement(s, QStringLiteral("lastedit"), dateText(lastSessionDate), true, true, false);
    XMLAppendElement(s, QStringLiteral("username"), store::systemUserName(), true, true, true, false, mode);
    XMLAppendElement(s, QStringLiteral("pwddate"), dateText(fPwdDate), true, true, false);
    s += ContainerNode::GenXMLNode(true, mode);
    return s;
}

QString FileNode::GenFileEntryElements(XMLTextMode mode)
{
    QString s;
    XMLAppendElement(s, QStringLiteral("description"), Description(), true, true, true, false, mode);
    const auto opt = [&](const char* name, const QString& v) {
        if (!v.isEmpty()) XMLAppendElement(s, QString::fromLatin1(name), v, true, true, true, false, mode);
    };
    opt("location", fLocalLocation);
    opt("server", fServerLocation);
    if (!fDoUDP) XMLAppendElement(s, QStringLiteral("autofind"), QStringLiteral("False"), true, true, false);
    opt("url", fURLLocation);
    opt("ftp", fFTPLocation);
    opt("dropbox", fDropBoxLocation);
    opt("sql", fSQLLocation);
    if (fFileType != 0) XMLAppendElement(s, QStringLiteral("type"), QString::number(fFileType), true, true, false);
    opt("lastconnected", fLastConnectedServer);
    XMLAppendElement(s, QStringLiteral("cacheloaded"), boolText(fCacheLoaded), true, true, false);
    if (fFileType == 3 || fFileType == 5) XMLAppendElement(s, QStringLiteral("unsent"), boolText(fUnsent), true, true, false);
    return s;
}

QByteArray FileNode::GetZipComment()
{
    const QString machine = GetSessionMachineName();
    const QStringList lines = {
        QString::fromLatin1(fileformat::kMinVersion),
        FileStorageSettings().ProgramVersion,
        boolNum(ImportOnly()),
        boolNum(Silent()),
        boolNum(Optimize()),
        boolNum(DoMerge()),
        GetWorkgroupName(),
        machine,
        GetWindowsUserName(),
        QString::number(TotalCount()),
        QString::number(FolderCount()),
    };
    return StringToWin1252(lines.join(QStringLiteral("\r\n")));
}

void FileNode::WritePhraseXML(QIODevice* out, XMLTextMode mode)
{
    WriteUtf16(out, QString(QChar(kXMLByteOrderMark)));
    WriteUtf16(out, GenHeaderXML());
    WriteUtf16(out, GenFileNode(mode));
    ChildrenToStream(out, false);
    WriteUtf16(out, GenFooterXML());
}

QByteArray FileNode::BuildPhraseXML(XMLTextMode mode)
{
    QByteArray out;
    out.reserve(1 << 16);
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly | QIODevice::Append);
    WritePhraseXML(&buf, mode);
    buf.close();
    return out;
}

namespace filestorage {
// The older recoverable form of a password becomes a verifier when written.
void upgradeStoredPassword(QString& pwd)
{
    if (pwd.isEmpty() || IsPasswordVerifier(pwd)) return;
    const QString clear = DecodeLegacyPassword(pwd);
    if (!clear.isEmpty()) pwd = MakePasswordVerifier(clear);
}
} // namespace filestorage

bool FileNode::WriteContainer(QByteArray& out)
{
    try {
        upgradeStoredPassword(fPwd);
        auto zip = ZipContainer::Create(FormatKeys().ContainerPassword);
        zip->SetComment(GetZipComment());
        if (!SavePassword(*zip, PasswordRecord{fPwd, fPwdOnStart, fPwdOnOpen})) return false;
        fZipArch = zip.get();
        // The phrase XML is deflated while the nodes write it, so its plain
        // bytes are never held whole.
        DeflateDevice xml;
        xml.open(QIODevice::WriteOnly);
        try {
            WritePhraseXML(&xml);
        } catch (...) {
            fZipArch = nullptr;
            throw;
        }
        fZipArch = nullptr;
        if (!xml.Finish()) throw FileException(QStringLiteral("Cannot compress the phrase XML"));
        zip->AddDeflatedMember(QString::fromLatin1(fileformat::kPhrasesMember), xml);
        out = zip->Finish();
        return true;
    } catch (const std::exception& e) {
        fZipArch = nullptr;
        LogMessage(QStringLiteral("WriteContainer: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

// Checks and extracts the phrase XML of container bytes (or takes plain XML
// as it is) before anything in memory changes.
namespace {
// A file that is not a phrase file: the user sees it as damaged (text 2854),
// the log gets the cause.
class DamagedPhraseFileException : public FileException {
public:
    explicit DamagedPhraseFileException(const QString& cause)
        : FileException(store::translate(2854)), Cause(cause) {}
    QString Cause;
};

// Phrase XML that does not read, with the line of the failing tag.
class PhraseXmlException : public XmlException {
public:
    PhraseXmlException(const QString& message, qsizetype line)
        : XmlException(message), Line(line) {}
    qsizetype Line;
};

// Phrase XML is UTF-16LE text (after an optional byte-order mark) whose
// first element, after the declaration and comments, is "phrases". Anything
// else (a text file, random bytes, a container whose first bytes were
// damaged) is refused rather than read as a file without items.
void checkPhraseXml(const QByteArray& xml, const char* what)
{
    if (XMLStreamHasRoot(xml, u"phrases")) return;
    // A document type declaration before the root (its entities could expand
    // to gigabytes) is said as what it is, in UTF-16LE text or in bytes.
    const QByteArray head = xml.left(64 * 1024);
    const QString doctype = QStringLiteral("<!DOCTYPE");
    if (head.contains(doctype.toLatin1()) ||
        head.contains(QByteArray(reinterpret_cast<const char*>(doctype.utf16()), doctype.size() * 2)))
        throw DamagedPhraseFileException(QStringLiteral("%1 holds a document type declaration (<!DOCTYPE>), which "
                                                        "phrase XML never has; it is refused")
                                             .arg(QString::fromLatin1(what)));
    throw DamagedPhraseFileException(QStringLiteral("%1 is neither a zip container nor phrase XML "
                                                    "(no \"phrases\" root element in UTF-16LE text)")
                                         .arg(QString::fromLatin1(what)));
}

struct OpenedData {
    std::unique_ptr<ZipContainer> zip;
    QByteArray xml;
    bool newerVersion = false;
};

OpenedData openData(const QByteArray& data)
{
    OpenedData o;
    if (!IsZipData(data)) {
        checkPhraseXml(data, "The file");
        o.xml = data;
        return o;
    }
    try {
        o.zip = ZipContainer::Open(data, FormatKeys().ContainerPassword);
    } catch (const FileException& e) {
        throw DamagedPhraseFileException(QStringLiteral("The zip container does not open: %1").arg(e.Message()));
    }
    // Each opening of a member derives its key again: the member is opened
    // once, and only a failure asks which cause it was.
    try {
        o.xml = o.zip->Extract(QString::fromLatin1(fileformat::kPhrasesMember));
    } catch (const FileException& e) {
        if (!o.zip->MemberOpens(QString::fromLatin1(fileformat::kPhrasesMember)))
            throw DamagedPhraseFileException(QStringLiteral("Member %1 is missing or does not open with the container password")
                                         .arg(QString::fromLatin1(fileformat::kPhrasesMember)));
        throw DamagedPhraseFileException(e.Message());
    }
    checkPhraseXml(o.xml, fileformat::kPhrasesMember);
    const QStringList comment = Win1252ToString(o.zip->Comment()).split(QStringLiteral("\r\n"));
    if (!comment.isEmpty() && !comment.first().isEmpty() &&
        versionStrToInt(FileStorageSettings().ProgramVersion) < versionStrToInt(comment.first()))
        o.newerVersion = true;
    return o;
}

// A dry run of the reader: finds broken XML before the file is cleared.
void validateXml(const QByteArray& xml)
{
    qsizetype line = 0;
    try {
        XMLValidateStream(xml, &line);
    } catch (const XmlException& e) {
        throw PhraseXmlException(e.Message(), line);
    }
}
} // namespace

namespace filestorage {
// The cause of a failed load for the log: the container, password, CRC or
// XML line, never just "could not be read".
QString loadFailureCause(const std::exception& e)
{
    if (const auto* d = dynamic_cast<const DamagedPhraseFileException*>(&e)) return d->Cause;
    if (const auto* x = dynamic_cast<const PhraseXmlException*>(&e))
        return QStringLiteral("phrase XML, line %1: %2").arg(x->Line).arg(QString(x->Message()).replace(QLatin1Char('\r'), QStringLiteral("; ")));
    if (dynamic_cast<const PasswordException*>(&e)) return QStringLiteral("wrong or missing file password");
    if (const auto* q = dynamic_cast<const KestrovaException*>(&e)) return q->Message();
    return QString::fromUtf8(e.what());
}
} // namespace filestorage

void FileNode::NoteLoadFailure(const QString& file, const QString& cause)
{
    fLastLoadError = QStringLiteral("%1: %2").arg(file, cause);
    LogMessage(QStringLiteral("The phrase file could not be loaded: %1").arg(fLastLoadError), 35);
}

void FileNode::CheckOpenPassword(const ZipContainer& zip)
{
    const QString before = fPwd;
    PasswordRecord read;
    LoadPassword(zip, read);
    fPwd = read.Pwd;
    fPwdOnStart = read.OnStart;
    fPwdOnOpen = read.OnOpen;
    // A file whose password was refused stays closed until it is given: a
    // reload or a location set back asks again.
    const bool ask = fAskForPassword || fPasswordRefused || (AksForPwdIfNotSame && fPwd != before);
    if (ask && (fPasswordRefused || !fAskIfOnStart || fPwdOnStart)) {
        if (!ProcPWDRead(false)) {
            fPasswordRefused = !fPwd.isEmpty();
            if (InBackgroundLoad())
                LogMessage(QStringLiteral("Not asked for the password of %1 in the background: it stays closed until it is given")
                               .arg(GetCurrentFile(true)));
            else if (ParentMainFile() && ParentMainFile()->OnPasswordFailed)
                ParentMainFile()->OnPasswordFailed(this);
            // The question goes on until the right one is typed: it was
            // cancelled, or not asked at all (in the background, at an end).
            throw PasswordException(store::translate(8882));
        }
    }
    fPasswordRefused = false;
}

FileNode::ContentLoad::ContentLoad(FileNode* f)
    : fFile(f), fMain(f->ParentMainFile()), fSetLoading(!f->Loading())
{
    if (fSetLoading) f->SetLoading(true);
    f->RealLoading = true;
    if (fMain && fMain != f) fMain->BeginUpdate();
}

FileNode::ContentLoad::~ContentLoad()
{
    fFile->fZipArch = nullptr;
    if (fMain && fMain != fFile) fMain->EndUpdate();
    fFile->RealLoading = false;
    if (fSetLoading) fFile->SetLoading(false);
    // The counts of what was read, told once.
    if (fSetLoading && fMain && fMain != fFile) fMain->NoteCountChange();
}

struct FileNode::PreparedContainer {
    OpenedData opened;
    std::exception_ptr failure;
    bool used = false;
};

QString FileNode::LoadProblem(const QString& path, QString* cause)
{
    const QFileInfo fi(path);
    if (!fi.exists() || (fi.isFile() && fi.size() == 0)) return {};
    if (!fi.isFile()) return formatText(6000, {path});
    if (fi.size() > fileformat::kMaxFileSize)
        return formatText(6001, {path, QString::number(fileformat::kMaxFileSize >> 20)});
    QByteArray data;
    QString err;
    if (!ReadWholeFile(path, data, &err)) return formatText(7291, {path, err});
    try {
        // A TextExpander file is read in its own form, as its load reads it.
        if (path.endsWith(QLatin1StringView(".textexpander")))
            checkTextExpander(data);
        else if (const std::exception_ptr failure = PrepareContainer(data)->failure)
            std::rethrow_exception(failure);
        return {};
    } catch (const std::exception& e) {
        if (cause) *cause = loadFailureCause(e);
    }
    return formatText(8120, {path});
}

std::shared_ptr<FileNode::PreparedContainer> FileNode::PrepareContainer(const QByteArray& data)
{
    auto p = std::make_shared<PreparedContainer>();
    try {
        p->opened = openData(data);
        validateXml(p->opened.xml);
    } catch (...) {
        p->failure = std::current_exception();
    }
    return p;
}

void FileNode::ReadContainerStream(const QByteArray& data, bool checkPassword, PreparedContainer* prepared)
{
    // Checks first: the container opens, the XML reads, the password is
    // given. Only then is the content in memory replaced.
    OpenedData o;
    if (prepared && !prepared->used) {
        prepared->used = true;
        if (prepared->failure) std::rethrow_exception(prepared->failure);
        o = std::move(prepared->opened);
    } else {
        o = openData(data);
        validateXml(o.xml);
    }
    if (o.zip && checkPassword) CheckOpenPassword(*o.zip);

    ContentLoad scope(this);

    // A copy of what is loaded now, put back if the new content fails half way.
    QByteArray snapshot;
    if (Count() > 0) WriteContainer(snapshot);
    // Access lists go with the content they belong to, never before.
    PrepareLoad();
    Clear();
    if (o.newerVersion) SetBlockWrite(1);
    fZipArch = o.zip.get();
    const auto onTag = [this](PXMLTag t) { OnTag(t); };
    const auto onData = [this](const QString& n, const QString& t) { OnDataTag(n, t); };
    try {
        XMLParseStream(o.xml, onTag, onData);
    } catch (...) {
        fZipArch = nullptr;
        if (!snapshot.isEmpty()) {
            PrepareLoad();
            Clear();
            try {
                OpenedData back = openData(snapshot);
                fZipArch = back.zip.get();
                XMLParseStream(back.xml, onTag, onData);
            } catch (...) {
            }
            fZipArch = nullptr;
        }
        throw;
    }
    // Content that was read is available content: a file stored without a
    // name takes its default one, as a file loaded from its location does,
    // rather than being marked as not available (and blocked) at the end of
    // the load.
    if (DataType() == NodeType::File && Description().isEmpty()) ApplyDefaultDescription(this);
}

void FileNode::ReadFromBytes(const QByteArray& data)
{
    ReadContainerStream(data, true);
}

void FileNode::OnDataTag(const QString& TagName, const QString& TagText)
{
    const bool isMain = DataType() == NodeType::MainFile;
    const auto decoded = [&]() {
        return fFileVersion != 0 ? XMLDecodeBase64Text(TagText) : XMLUnescapeText(TagText);
    };
    const QString& n = TagName;
    if (n == QLatin1StringView("version")) {
        fFileVersion = versionStrToInt(TagText);
    } else if (n == QLatin1StringView("pwddate")) {
        if (!readDate(TagText, fPwdDate)) fPwdDate = store::nowUtc();
    } else if (!isMain && (n == QLatin1StringView("location") || n == QLatin1StringView("server") ||
                           n == QLatin1StringView("url") || n == QLatin1StringView("ftp") ||
                           n == QLatin1StringView("dropbox") || n == QLatin1StringView("sql"))) {
        static const QStringList names = {"location", "server", "url", "ftp", "sql", "dropbox"};
        SetLocationText(static_cast<FileLocationKind>(names.indexOf(n)), decoded());
    } else if (n == QLatin1StringView("lastconnected")) {
        fLastConnectedServer = decoded();
    } else if (n == QLatin1StringView("cacheloaded")) {
        fCacheLoaded = readBool(TagText, false);
        // A list of an earlier version knows no "unsent": there a file from
        // its cache copy held the changes not stored yet.
        fUnsent = fCacheLoaded;
    } else if (!isMain && n == QLatin1StringView("unsent")) {
        fUnsent = readBool(TagText, false);
    } else if (n == QLatin1StringView("nextid")) {
        bool ok = false;
        const int v = TagText.trimmed().toInt(&ok);
        fNextID = ok ? std::max(v, fNextID) : std::max(2, fNextID);
    } else if (n == QLatin1StringView("username")) {
        fLastEditUser = fFileVersion != 0 ? XMLDecodeBase64Text(TagText)
                                          : XMLUnescapeText(QString::fromUtf8(TagText.toLatin1()));
    } else if (n == QLatin1StringView("lastedit")) {
        if (!readDate(TagText, lastEditDate)) lastEditDate = lastFileDate;
    } else if (!isMain && n == QLatin1StringView("autofind")) {
        fDoUDP = readBool(TagText, true);
    } else if (n == QLatin1StringView("docache")) {
        fCanCache = readBool(TagText, true);
    } else if (!isMain && (n == QLatin1StringView("type") || n == QLatin1StringView("network"))) {
        bool ok = false;
        const int v = TagText.trimmed().toInt(&ok);
        fFileType = (ok && v >= 0 && v <= 5) ? static_cast<FileLocationKind>(v) : 0;
    } else if (!isMain && n == QLatin1StringView("file")) {
        // End of the file's entry in the main file: the file loads itself,
        // unless the reader of the list loads the files later.
        if (!Loading() && !(ParentMainFile() && ParentMainFile()->DefersFileLoads())) LoadFromEntry();
        ContainerNode::OnDataTag(TagName, TagText);
    } else if (!isMain && (n == QLatin1StringView("clipboard") || n == QLatin1StringView("lastused") ||
                           n == QLatin1StringView("autolearn") || n == QLatin1StringView("lastsentence"))) {
        if (!Loading() && !(ParentMainFile() && ParentMainFile()->DefersFileLoads())) LoadByLocation();
        ContainerNode::OnDataTag(TagName, TagText);
    } else {
        ContainerNode::OnDataTag(TagName, TagText);
    }
}

void FileNode::Clear()
{
    LogMessage(QStringLiteral("Clear, count = %1").arg(Count()));
    if (fIsClearing) LogMessage(QStringLiteral("Warning: Clear procedure is already being running"));
    if (Loading()) LogMessage(QStringLiteral("Warning: Clear on Load"));
    if (fSaving) LogMessage(QStringLiteral("Warning: Clear on Save!"));
    const bool wasClearing = fIsClearing;
    fIsClearing = true;
    PhraseRoot* main = ParentMainFile();
    PhraseRoot* tree = main && main->HasObservers() ? main : nullptr;
    if (tree) tree->NotifyObservers([](store::IStoreObserver* o) { o->beginUpdate(); });
    if (main && main->OnClearFileBegin) main->OnClearFileBegin(this);
    struct End {
        FileNode* f;
        PhraseRoot* m;
        PhraseRoot* t;
        bool was;
        ~End()
        {
            if (t) t->NotifyObservers([](store::IStoreObserver* o) { o->endUpdate(); });
            if (m && m->OnClearFileEnd) m->OnClearFileEnd(f);
            f->fIsClearing = was;
        }
    } end{this, main, tree, wasClearing};
    ContainerNode::Clear();
    SetHotkey(0);
    SetAutotext(QString());
    SetActive(true);
    SetAutoPaste(true);
    SetReplaceAutotext(true);
    LogMessage(QStringLiteral("Clear end"));
}

// ---------------------------------------------------------------------------
// Loading

QString FileNode::GetDataPath(const QString& Delimiter)
{
    const QString inherited = ContainerNode::GetDataPath(Delimiter);
    const QString current = GetCurrentFile(true);
    return inherited.isEmpty() ? current : current + QLatin1Char('\r') + inherited;
}

void FileNode::PrepareLoad()
{
    if (Permissions()) Permissions()->Clear();
    SetHasUIDTable(false);
}

void FileNode::LoadByLocation()
{
    switch (fFileType) {
    case 0: LoadLocal(); break;
    case 2: LoadFromURL(); break;
    case 3: LoadFromFTP(); break;
    case 5: LoadFromDropBox(); break;
    default:
        // Remote locations are loaded by the transfer side; without it the
        // cache copy stands in.
        LoadCache();
        break;
    }
}

void FileNode::LoadFromEntry()
{
    if (DataType() == NodeType::Extended) {
        LoadByLocation();
        return;
    }
    // Without a copy, or for a server file, it loads by location.
    if (!fCacheLoaded || GetCacheFileName().isEmpty() || !QFileInfo::exists(GetCacheFileName())) {
        fCacheLoaded = false;
        LoadByLocation();
        return;
    }
    // Edits that did not reach the location wait in the cache copy: offered
    // to be stored. A copy without them is only the stand-in of the last
    // run: the stored version is fetched (the copy shows meanwhile).
    if (IsUploadable() && fUnsent) {
        LoadCache();
        if (!BlockWrite()) OfferUnsentChanges();
        return;
    }
    if (fFileType == 2 || fFileType == 3 || fFileType == 5) {
        LoadByLocation();
        return;
    }
    LoadCache();
    if (fFileType == 1) LoadByLocation();
}

void FileNode::Refresh()
{
    if (Loading() || fSaving || IsClearing()) return;
    AksForPwdIfNotSame = true;
    fUserReload = true;
    LoadByLocation();
    fUserReload = false;
}

namespace {
// A file entry that names the file it sits in, directly or further up,
// would load itself again and again without end.
bool insideFileAt(const DataNode* item, const QFileInfo& fi)
{
    const QString path = fi.canonicalFilePath();
    for (const DataNode* p = item->ParentData(); p; p = p->ParentData()) {
        if (!p->IsFile()) continue;
        const QString other = static_cast<const FileNode*>(p)->LocalLocation();
        if (!other.isEmpty() && QFileInfo(other).canonicalFilePath() == path) return true;
    }
    return false;
}

// "The file %s could not be read (%s). It starts empty; the file as it was is
// kept as the backup copy %s."
constexpr int txtSpecialKeptAside = 8960;
// "... could not be kept aside as %s (%s), so it is not written over ..."
constexpr int txtSpecialNotKeptAside = 8961;

// A special file that cannot be read starts empty, and its next save would
// write over it: the file as it was goes among its backups first, under a
// name that says what it is (and that the trimming of old backups leaves
// alone). The copy's path, or empty with the reason.
QString keepUnreadableAside(const FileNode* f, const QString& loc, QString* why)
{
    QString folder, name, path;
    f->GetBackupNames(folder, name, path, false);
    if (path.isEmpty()) {
        *why = QStringLiteral("the file has no backup folder");
        return {};
    }
    path.chop(4); // ".wqx"
    path += QLatin1StringView(kUnreadableCopySuffix);
    if (!makeBackupFolder(folder)) {
        *why = folderProblem(folder);
        return {};
    }
    // Copied, not read whole: it may be a file too large to be read.
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    QFile from(loc);
    if (!from.copy(part)) {
        *why = from.errorString();
        QFile::remove(part);
        return {};
    }
    QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(path);
    if (!QFile::rename(part, path)) {
        *why = QStringLiteral("%1 could not be renamed").arg(part);
        QFile::remove(part);
        return {};
    }
    return path;
}
} // namespace

void FileNode::keepSpecialFileAside(const QString& loc, const QString& cause)
{
    QString why;
    const QString kept = keepUnreadableAside(this, loc, &why);
    if (kept.isEmpty()) {
        // Not written over while it is not kept: it stays empty and unwritten.
        SetBlockWrite(4);
        const QString text = formatText(txtSpecialNotKeptAside, {loc, cause, why});
        LogMessage(text, 39);
        showError(825, text);
        return;
    }
    const QString text = formatText(txtSpecialKeptAside, {loc, cause, kept});
    LogMessage(text, 35);
    showError(825, text);
}

void FileNode::LoadLocal()
{
    const QString loc = LocalLocation();
    PhraseRoot* main = ParentMainFile();
    LogMessage(QStringLiteral("Loading Local file: %1").arg(loc));
    if (fCacheLoaded) SetCacheLoaded(false);
    SetCanWrite(true);
    SetBlockWrite(0);
    SetReadOnly(false);
    fLastLoadError.clear();
    // A save killed before its rename leaves a complete temporary beside the
    // file; nothing else would ever remove it.
    if (!loc.isEmpty()) {
        if (const int n = RemoveStaleSaveTemporaries(loc))
            LogMessage(QStringLiteral("Removed %1 temporary file(s) of an interrupted save of %2").arg(n).arg(loc));
    }
    LogMessage(QStringLiteral("Check if file exists: %1").arg(loc));
    const QFileInfo fi(loc);
    const bool special = DataType() == NodeType::Extended;
    // Only a regular file of a sane size is read: a device, FIFO or folder at
    // the location (directly or through a link) and an oversized file are
    // refused, and the file is blocked so no save replaces them.
    QString refusal;
    if (!loc.isEmpty() && fi.exists() && !fi.isFile())
        refusal = formatText(6000, {loc});
    else if (!loc.isEmpty() && fi.isFile() && fi.size() > fileformat::kMaxFileSize)
        refusal = formatText(6001, {loc, QString::number(fileformat::kMaxFileSize >> 20)});
    if (!refusal.isEmpty()) {
        NoteLoadFailure(loc, refusal);
        if (special) {
            Clear();
            if (fi.isFile()) keepSpecialFileAside(loc, refusal);
        } else {
            SetBlockWrite(4);
            showError(825, refusal);
            if (Description().isEmpty()) ApplyDefaultDescription(this);
        }
    } else if (!loc.isEmpty() && fi.exists() && fi.size() > 0) {
        QByteArray data;
        QString err, cause;
        try {
            if (insideFileAt(this, fi))
                throw FileException(QStringLiteral("%1 is open in a file around it").arg(loc));
            // Read at start-up already, while the program came up?
            std::shared_ptr<PreparedContainer> readAhead;
            if (!PhraseFileReadAhead::Take(loc, data, readAhead) && !ReadWholeFile(loc, data, &err))
                throw FileException(err);
            lastFileDate = fileTimeUtc(loc);
            const bool te = IsTE();
            if (te)
                LoadTextExpander(data);
            else
                ReadContainerStream(data, true, readAhead.get());
            lastSyncDate = store::nowUtc();
            fSyncBase = syncstate::snapshotOf(this, 0);
            if (!special && !te) ApplyDefaultDescription(this);
            fAskForPassword = fAskIfOnStart = AksForPwdIfNotSame = false;
            if (!fi.isWritable()) SetReadOnly(true);
            SaveCache();
        } catch (const PasswordException& e) {
            cause = loadFailureCause(e);
            NoteLoadFailure(loc, cause);
            if (!special) SetBlockWrite(3);
        } catch (const XmlException& e) {
            cause = loadFailureCause(e);
            NoteLoadFailure(loc, cause);
            if (!special) {
                store::context().lastXmlError = e.Message();
                store::context().lastXmlErrorFile = loc;
                SetBlockWrite(2);
                if (FileStorageUI().XMLErrorPosted && !InBackgroundLoad()) FileStorageUI().XMLErrorPosted(this, fFileType);
            }
        } catch (const FileException& e) {
            cause = loadFailureCause(e);
            NoteLoadFailure(loc, cause);
            if (!special) {
                SetBlockWrite(4);
                showError(825, formatText(7291, {loc, cause}));
            }
        } catch (const std::exception& e) {
            cause = loadFailureCause(e);
            NoteLoadFailure(loc, cause);
            if (!special) {
                SetBlockWrite(4);
                showError(825, formatText(2215, {QString::fromUtf8(e.what())}));
            }
        }
        if (special && (BlockWrite() || !cause.isEmpty())) {
            // A special file that cannot be read is left empty, not blocked,
            // once the file as it was is kept.
            SetBlockWrite(0);
            Clear();
            keepSpecialFileAside(loc, cause.isEmpty() ? fLastLoadError : cause);
        }
        if (BlockWrite() && Description().isEmpty()) ApplyDefaultDescription(this);
    } else {
        if (IsTE())
            fDescription = store::translate(6921);
        else if (!special)
            ApplyDefaultDescription(this);
        LogMessage(QStringLiteral("File does not exist -> check if directory exists..."));
        fStoredMissing = true;
        if (loc.isEmpty() || QFileInfo(fi.absolutePath()).isDir() || IsMainFile() || special) {
            SetLoading(true);
            SetLoading(false);
        } else {
            LoadCache();
        }
    }
    if (main && main->OnDataUpdated) main->OnDataUpdated(this);
}

// ---------------------------------------------------------------------------
// Saving

QString filestorage::ftpLocationWithoutCredentials(const QString& location)
{
    QString s = location;
    if (s.startsWith(QLatin1StringView("PASV "), Qt::CaseInsensitive)) s = s.mid(5);
    // An "ftps://" location (TLS required) keeps its scheme.
    QString scheme = QStringLiteral("ftp://");
    if (s.startsWith(QLatin1StringView("ftps://"), Qt::CaseInsensitive)) {
        scheme = QStringLiteral("ftps://");
        s = s.mid(7);
    } else if (s.startsWith(QLatin1StringView("ftp://"), Qt::CaseInsensitive)) {
        s = s.mid(6);
    }
    const qsizetype at = FtpCredentialsEnd(s);
    if (at >= 0) s = s.mid(at + 1);
    return scheme + s;
}

QString filestorage::keepPasswordAside(FileNode* f, FileLocationKind type, const QString& location)
{
    QString password;
    const QString kept =
        type == 3 ? FtpSpecWithoutPassword(location, &password) : WebLocationWithoutPassword(location, &password);
    if (password.isEmpty()) return location;
    const QString where = FileNode::LocationForLog(type, location);
    ISecretStore* secrets = SecretStore();
    QString why = QStringLiteral("no secret store is available");
    const QString account = type == 3 ? FtpSecretName(location) : WebSecretName(location);
    if (account.isEmpty() || !secrets || !secrets->WriteSecret(account, password, &why)) {
        f->LogMessage(QStringLiteral("The password in the location %1 could not go to the secret store: %2").arg(where, why), 39);
        return location;
    }
    // The cache copy and the backups were named after the old text.
    const QString oldCache = f->CacheFileNameOf(type, location), newCache = f->CacheFileNameOf(type, kept);
    if (!oldCache.isEmpty() && QFileInfo::exists(oldCache) && !QFileInfo::exists(newCache)) {
        QFile::rename(oldCache, newCache);
        QFile::rename(syncstate::pathBeside(oldCache), syncstate::pathBeside(newCache));
    }
    if (type == 3) {
        // A web file keeps no backups (it is never written).
        QString root = FileStorageSettings().BackupRoot;
        if (root.isEmpty()) root = DefaultPhraseFolder();
        const QString oldBackups = backupFolderOf(root, 3, location), newBackups = backupFolderOf(root, 3, kept);
        if (QFileInfo(oldBackups).isDir() && !QFileInfo::exists(newBackups)) QDir().rename(oldBackups, newBackups);
    }
    f->LogMessage(QStringLiteral("The password of %1 is kept in the secret store").arg(where));
    return kept;
}

bool filestorage::makeBackupFolder(const QString& folder)
{
    // The folders a backup lives in are the owner's alone; a backup root the
    // user chose keeps its own rights.
    const QString parent = QFileInfo(folder).absolutePath();
    if (QFileInfo(parent).fileName() == QLatin1StringView("KestrovaBackup"))
        return MakePrivateFolder(parent) && MakePrivateFolder(folder);
    if (QFileInfo(folder).fileName() == QLatin1StringView("KestrovaBackup")) return MakePrivateFolder(folder);
    return QDir().mkpath(folder);
}

QString filestorage::folderProblem(const QString& folder)
{
    // The first part of the path that is missing says why it cannot be made.
    QString missing = QFileInfo(folder).absoluteFilePath();
    QString up = QFileInfo(missing).absolutePath();
    while (!QFileInfo::exists(up) && up != QFileInfo(up).absolutePath()) {
        missing = up;
        up = QFileInfo(up).absolutePath();
    }
    if (QFileInfo::exists(missing) && !QFileInfo(missing).isDir())
        return QStringLiteral("%1 is not a folder").arg(missing);
    if (!QFileInfo(up).isDir()) return QStringLiteral("%1 is not a folder").arg(up);
    if (::mkdir(QFile::encodeName(missing).constData(), 0700) == 0) {
        ::rmdir(QFile::encodeName(missing).constData());
        return QStringLiteral("the folder %1 cannot be created").arg(folder);
    }
    return QStringLiteral("%1: %2").arg(missing, QString::fromLocal8Bit(std::strerror(errno)));
}

QString filestorage::writeBackupCopy(FileNode* f, const QByteArray& data, QString* error)
{
    if (FileStorageSettings().MaxBackupCount <= 0) return {};
    QString folder, name, path;
    f->GetBackupNames(folder, name, path, false);
    if (path.isEmpty()) return {};
    if (!makeBackupFolder(folder)) {
        if (error) *error = folderProblem(folder);
        return {};
    }
    f->MoveOldBackups();
    FileNode::RemoveOldBackups(folder);
    return WriteFileAtomically(path, data, error, kPrivateFileMode) ? path : QString();
}

namespace {
// Copies the stored version (the cache copy for a file that comes from it)
// into the backup folder before it is replaced. A backup folder that cannot
// be made is said, and one on a share gives way to the folder below the
// phrase folder; a copy that cannot be written is said with Retry. Without
// a backup the save goes on.
void backupStoredFile(FileNode* f)
{
    if (FileStorageSettings().MaxBackupCount <= 0 || f->DataType() == NodeType::MainFile) return;
    QString source;
    if (f->CacheLoaded()) source = f->GetCacheFileName();
    else if (f->FileLocation() == 0) source = f->LocalLocation();
    if (source.isEmpty() || !QFileInfo(source).isFile()) return;
    QString folder, name, path;
    f->GetBackupNames(folder, name, path, false);
    if (path.isEmpty()) return;
    if (!makeBackupFolder(folder)) {
        const QString why = folderProblem(folder);
        if (!IsNetworkPath(path)) {
            showError(825, formatText(2991, {path, why}));
            return;
        }
        f->LogMessage(QStringLiteral("The backup folder %1 cannot be used (%2); the one below the phrase folder takes the backup")
                          .arg(folder, why));
        f->GetBackupNames(folder, name, path, true);
        if (!makeBackupFolder(folder)) {
            showError(825, formatText(2991, {path, folderProblem(folder)}));
            return;
        }
    } else {
        f->MoveOldBackups();
    }
    FileNode::RemoveOldBackups(folder);
    for (;;) {
        QByteArray data;
        QString err;
        if (ReadWholeFile(source, data, &err) && WriteFileAtomically(path, data, &err, kPrivateFileMode)) return;
        const QString text = formatText(2991, {path, err});
        f->LogMessage(text, 39);
        if (!FileStorageUI().AskRetry) {
            showError(825, text);
            return;
        }
        if (!FileStorageUI().AskRetry(text)) return;
    }
}
} // namespace

void FileNode::KeepEditsOverUnreadVersion(const QString& why)
{
    // Another copy's version (a password given to it, say) is never written
    // over unseen: the changes stay in the program, modified, in a backup
    // copy and in the cache copy, and the next save tries the merge again.
    fMergeUnread = true;
    QByteArray own;
    QString kept, backupError;
    // A TextExpander file's copy is its property list, the form it is read in.
    const bool te = IsTE();
    if (te) own = TextExpanderBytes();
    if (te ? !own.isEmpty() : WriteContainer(own)) {
        kept = writeBackupCopy(this, own, &backupError);
        if (!te && !GetCacheFileName().isEmpty()) SaveCache(&own);
    }
    const QString where = LocationForLog(fFileType, GetLocation());
    QString cause = why.trimmed();
    while (cause.endsWith(QLatin1Char('.'))) cause.chop(1);
    const QString text = kept.isEmpty() ? formatText(8731, {where, cause}) : formatText(8730, {where, cause, kept});
    LogMessage(text, 39);
    if (!backupError.isEmpty()) LogMessage(backupError, 39);
    showError(825, text);
}

bool FileNode::SaveFile()
{
    if (SkipSave) {
        SkipSave = false;
        return true;
    }
    if (Loading() || FileStorageSettings().SavingDisabled) return true;
    fMergeUnread = false;
    if (IsUploadable()) return SaveRemote();
    QByteArray built;
    const bool result = SaveLocal(&built);
    // Kept already; the file stays on its location, modified.
    if (fMergeUnread) return false;
    if (result && !Modified()) return result;
    if (!result && !fCacheLoaded && !GetCacheFileName().isEmpty()) {
        // The location failed; the cache copy keeps the content.
        SetCacheLoaded(true);
        backupStoredFile(this);
    }
    // The cache copy holds the same content: the container is built once.
    SaveCache(built.isEmpty() ? nullptr : &built);
    return result;
}

bool FileNode::SaveLocal(QByteArray* built)
{
    const QString loc = LocalLocation();
    if (loc.isEmpty() || QFileInfo(loc).fileName().isEmpty() || fFileType != 0) return true;
    const QFileInfo fi(loc);
    if (!QFileInfo(fi.absolutePath()).isDir()) {
        if (fCacheLoaded) return true;
        if (!QDir().mkpath(fi.absolutePath())) return false;
    }
    if (IsReadOnly()) return true;
    // A stored file that became read-only since it was loaded: the changes
    // cannot be written, which is a failure, not "nothing to do".
    if (fi.exists() && !fi.isWritable()) return !Modified();
    // A special file comes here only when it keeps its items.
    if (Modified()) backupStoredFile(this);
    if (!Modified() && fi.exists()) return true;
    // Another instance or computer may have written the file since it was
    // loaded: its changes are merged in first, so neither side loses items.
    if (fi.exists() && lastFileDate > 0) {
        QString unread;
        MergeChanges(0, &unread);
        if (!unread.isEmpty()) {
            KeepEditsOverUnreadVersion(unread);
            return false;
        }
        if (!Modified()) return true;
    }

    LogMessage(QStringLiteral("Saving file: %1").arg(loc));
    PhraseRoot* main = ParentMainFile();
    fSaving = true;
    if (main && main->OnStartSave) main->OnStartSave(this);
    bool result = false;
    QByteArray bytes;
    // A TextExpander file is written as its property list; like a container
    // it goes to a new file that is renamed over the old one.
    const bool te = IsTE();
    if (te) bytes = TextExpanderBytes();
    if (te || WriteContainer(bytes)) {
        QString err;
        result = WriteFileAtomically(loc, bytes, &err);
        if (!result) LogMessage(QStringLiteral("SaveToFile: %1").arg(err), 39);
        if (built && !te) *built = bytes;
    }
    if (result) {
        lastFileDate = fileTimeUtc(loc);
        lastSyncDate = store::nowUtc();
        if (!te) fSyncBase = syncstate::snapshotOf(this, 0);
        if (fCacheLoaded) SetCacheLoaded(false);
    }
    fSaving = false;
    if (main && main->OnEndSave) main->OnEndSave(this);
    return result;
}

bool FileNode::SaveAs(const QString& localPath)
{
    if (fFileType != 0 || localPath.isEmpty() || localPath == LocalLocation()) return false;
    PhraseRoot* main = ParentMainFile();
    // Two open files at one path would overwrite each other.
    if (main && main != this && !main->CheckDuplicatePath(localPath, 0, this)) {
        LogMessage(QStringLiteral("Save as %1: another open phrase file uses it").arg(localPath));
        return false;
    }
    // The target is replaced by exactly this tree: whatever file is there
    // is no earlier version of it (nothing is merged from it), and it is
    // kept among the backups of its path before it is replaced.
    const QString oldLocation = fLocalLocation;
    const double oldFileDate = lastFileDate, oldSyncDate = lastSyncDate;
    const bool oldCacheLoaded = fCacheLoaded;
    fLocalLocation = localPath;
    lastFileDate = 0;
    fCacheLoaded = false;
    fModified = true;
    const bool ok = AcceptChanges(false, false);
    if (!ok) {
        // Still the file it was, at the place it was.
        fLocalLocation = oldLocation;
        lastFileDate = oldFileDate;
        lastSyncDate = oldSyncDate;
        fCacheLoaded = oldCacheLoaded;
        fModified = true;
        return false;
    }
    if (main && main != this) main->SetModified(true);
    return ok;
}

// ---------------------------------------------------------------------------
// Passwords

QString FileNode::Password() const
{
    return DecodeLegacyPassword(fPwd);
}

bool FileNode::PassEnabled() const
{
    return !fPwd.isEmpty() && (fPwdOnStart || fPwdOnOpen);
}

bool FileNode::DoCheckPassWord(const QString& APwd, bool CanReset, bool& DoReset)
{
    bool retry = false;
    DoReset = false;
    for (;;) {
        QString typed;
        bool reset = false;
        bool ok = false;
        // Nor is a password asked during an end nobody asked for.
        if (InBackgroundLoad() || store::context().endsUnaskedBy > 0) return false;
        if (retry) PauseAfterWrongPassword();
        if (FileStorageUI().AskPassword) {
            // Named by its location, which the user knows, never by the cache copy.
            const QString name = fPromptName.isEmpty() ? GetCurrentFile(false) : fPromptName;
            ok = FileStorageUI().AskPassword(name, retry, CanReset, typed, reset);
        } else if (ParentMainFile() && ParentMainFile()->OnPasswordNeeded) {
            ParentMainFile()->OnPasswordNeeded(this, retry, typed);
            ok = !typed.isEmpty();
        }
        if (!ok) return false;
        if (CheckStoredPassword(APwd, typed)) {
            DoReset = reset;
            LastWrong = false;
            return true;
        }
        LastWrong = true;
        retry = true;
    }
}

bool FileNode::ProcPWDRead(bool CanReset)
{
    if (fPwd.isEmpty()) return true;
    bool doReset = false;
    if (!DoCheckPassWord(fPwd, CanReset, doReset)) return false;
    fFirstPassword = false;
    fPasswordRefused = false;
    if (fBlockReason == 3) {
        fAskForPassword = fAskIfOnStart = AksForPwdIfNotSame = false;
        LoadByLocation();
    }
    if (doReset && ProcWPDWrite(QString(), false, false) && FileStorageUI().ShowInfo)
        FileStorageUI().ShowInfo(store::translate(837), store::translate(1918));
    return true;
}

bool FileNode::ProcWPDWrite(const QString& APassword, bool AOnStart, bool AOnOpen)
{
    if (IsReadOnly() || (!APassword.isEmpty() && !AOnStart && !AOnOpen)) return false;
    const QString oldPwd = fPwd;
    const bool oldStart = fPwdOnStart, oldOpen = fPwdOnOpen;
    fPwdDate = store::nowUtc();
    if (!APassword.isEmpty()) {
        fPwd = MakePasswordVerifier(APassword);
        fPwdOnStart = AOnStart;
        fPwdOnOpen = AOnOpen;
    } else {
        fPwd.clear();
        fPwdOnStart = fPwdOnOpen = false;
    }
    SetModified(true);
    const bool ok = SaveFile();
    if (ok) {
        if (DataType() == NodeType::Extended) static_cast<SpecialPhraseFile*>(this)->SetClearOnExit(false);
    } else {
        fPwd = oldPwd;
        fPwdOnStart = oldStart;
        fPwdOnOpen = oldOpen;
    }
    if (ParentMainFile() && ParentMainFile()->OnDataUpdated) ParentMainFile()->OnDataUpdated(this);
    return ok;
}

// ---------------------------------------------------------------------------
// Phrase files in the main file

QString PhraseFile::GenXMLNode(bool, XMLTextMode mode)
{
    QString s;
    XMLAppendElement(s, QStringLiteral("file"), GenFileEntryElements(mode), true, false, false);
    XMLAppendElement(s, QStringLiteral("file"), QString(), false, true, false);
    return s;
}

void PhraseFile::SaveToStream(QIODevice* AStream, bool)
{
    WriteUtf16(AStream, GenXMLNode(false));
}
