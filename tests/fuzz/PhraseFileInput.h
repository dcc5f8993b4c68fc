#pragma once
// Reads one input the way the phrase-file fuzz target does, so the unit tests
// can replay its corpus and the reproducers it found. The first byte picks
// how the rest is read:
//   0  container bytes (or plain phrase XML) loaded into a phrase file;
//   1  the phrase XML member inside a valid container built here (an odd
//      length is taken as UTF-8 text, an even one as UTF-16LE as written);
//   2  the password member inside a valid container built here;
//   3  the zip container alone: open, list and extract every member.
// A file that loaded is written back and must load again with the same
// content: a phrase file the program accepted and saved has to stay readable.
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/FileNode.h"
#include "store/FileStorage.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Passwords.h"
#include "store/Phrase.h"
#include "store/PhraseXml.h"
#include "foundation/Errors.h"

#include <QTemporaryDir>
#include <QString>
#include <algorithm>
#include <memory>

namespace phrasefileinput {

inline QByteArray utf16(const QByteArray& utf8)
{
    QByteArray out;
    XMLAppendUtf16(out, QString(QChar(kXMLByteOrderMark)) + QString::fromUtf8(utf8));
    return out;
}

// A valid container around the given members; the picture member "1.jpg" is
// there for phrase XML that refers to it.
inline QByteArray container(const QByteArray& pwdXml, const QByteArray& phraseXml)
{
    auto z = ZipContainer::Create(FormatKeys().ContainerPassword);
    z->SetComment("2.6.0\r\n");
    z->AddMember(QString::fromLatin1(fileformat::kPasswordMember), pwdXml);
    z->AddMember(QStringLiteral("1.jpg"), QByteArray("\xFF\xD8\xFF\xD9", 4));
    z->AddMember(QString::fromLatin1(fileformat::kPhrasesMember), phraseXml);
    return z->Finish();
}

// Opens a container and reads every member and the password record.
inline void readContainer(const QByteArray& data)
{
    try {
        auto z = ZipContainer::Open(data, FormatKeys().ContainerPassword);
        (void)z->Comment();
        for (const QString& name : z->MemberNames()) {
            QByteArray bytes;
            if (z->MemberOpens(name)) (void)z->extractMember(name, bytes);
        }
        PasswordRecord rec;
        (void)LoadPassword(*z, rec);
    } catch (const KestrovaException&) {
    }
}

// The phrase XML with what changes on every save or load taken out: the save
// time, the file's own change time and the next free id, all written before
// the first item.
inline QString withoutSaveState(const QByteArray& utf16le)
{
    QString t = QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16le.constData()), utf16le.size() / 2);
    qsizetype items = t.size();
    for (const char* item : {"<folder>", "<phrase>", "<variable>", "<separator>", "<file>"}) {
        const qsizetype at = t.indexOf(QLatin1String(item));
        if (at >= 0) items = std::min(items, at);
    }
    for (const char* tag : {"<modified>", "<nextid>"}) {
        for (qsizetype at; (at = t.indexOf(QLatin1String(tag))) >= 0 && at < items;) {
            const qsizetype end = t.indexOf(QLatin1String("\r\n"), at);
            const qsizetype n = (end < 0 ? t.size() : end + 2) - at;
            t.remove(at, n);
            items -= n;
        }
    }
    return t;
}

// Holds the main file the inputs load into. Process-wide settings are pointed
// at a private folder and the password prompt answers "secret" once, then
// Cancel.
class Reader {
public:
    Reader()
    {
        // Nothing the reader does may touch the user's folders.
        FileStorageSettings().SettingsFolder = fDir.path() + QStringLiteral("/settings");
        FileStorageSettings().PhraseFolder = fDir.path() + QStringLiteral("/phrases");
        FileStorageSettings().BackupRoot = fDir.path() + QStringLiteral("/backup");
        // Every input with a password of its own would wait before the retry.
        FileStorageSettings().WrongPasswordPauseMs = 0;
        FileStorageUI().AskPassword = [](const QString&, bool retry, bool, QString& password, bool& reset) {
            password = QStringLiteral("secret");
            reset = false;
            return !retry;
        };
        fMain = std::make_unique<PhraseRoot>(QStringLiteral("fuzzer"), QString(), QString());
        fPwdXml = BuildPwdXml({});
        fPhraseXml = buildPhraseXml();
    }

    // Empty when the input was handled soundly (loaded, or refused with a
    // reader error); otherwise what went wrong.
    QString Run(const QByteArray& input)
    {
        if (input.isEmpty()) return {};
        const QByteArray rest = input.mid(1);
        switch (quint8(input[0]) % 4) {
        case 0:
            return loadAndReload(rest);
        case 1:
            return loadAndReload(container(fPwdXml, rest.size() % 2 ? utf16(rest) : rest));
        case 2:
            return loadAndReload(container(rest, fPhraseXml));
        default:
            readContainer(rest);
            return {};
        }
    }

private:
    QTemporaryDir fDir;
    std::unique_ptr<PhraseRoot> fMain;
    QByteArray fPwdXml;
    QByteArray fPhraseXml;

    PhraseFile* newFile(const QString& name)
    {
        return static_cast<PhraseFile*>(fMain->Add(NodeType::File, name, QString(), false));
    }

    // The phrase XML our writer makes for a file with a folder and a phrase.
    QByteArray buildPhraseXml()
    {
        PhraseFile* f = newFile(QStringLiteral("seed"));
        auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, QStringLiteral("Folder"), QString(), true));
        auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Hi"), QString(), true));
        p->SetData(QStringLiteral("Hello"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        p->SetAutotext(QStringLiteral("hi"));
        const QByteArray xml = f->BuildPhraseXML();
        f->Delete(true);
        return xml;
    }

    QString loadAndReload(const QByteArray& data)
    {
        PhraseFile* f = newFile(QStringLiteral("f"));
        QString fault;
        try {
            f->ReadFromBytes(data);
        } catch (const KestrovaException&) {
            f->Delete(true);
            return {};
        }
        QByteArray saved;
        if (!f->WriteContainer(saved)) {
            fault = QStringLiteral("a loaded file cannot be written back");
        } else {
            PhraseFile* g = newFile(QStringLiteral("g"));
            try {
                g->ReadFromBytes(saved);
                const QByteArray written =
                    ZipContainer::Open(saved, FormatKeys().ContainerPassword)->Extract(QString::fromLatin1(fileformat::kPhrasesMember));
                if (withoutSaveState(written) != withoutSaveState(g->BuildPhraseXML()))
                    fault = QStringLiteral("a file written back loads with other content");
            } catch (const PasswordException&) {
                // The file kept a password the prompt's answer does not fit.
            } catch (const KestrovaException& e) {
                fault = QStringLiteral("a file written back does not load: ") + e.Message();
            }
            g->Delete(true);
        }
        f->Delete(true);
        return fault;
    }
};

} // namespace phrasefileinput
