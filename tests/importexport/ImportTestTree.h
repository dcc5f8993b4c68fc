#pragma once
// Shared by the import tests: a phrase file to land imports in, a prompt
// that answers from a script, and a readable dump of what landed.
#include "importexport/formats/ImportRouter.h"
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/Passwords.h"
#include "store/PhraseXml.h"
#include "store/Phrase.h"

#include <QFile>
#include <QStringList>
#include <memory>

namespace importtest {

inline QString fixture(const char* name)
{
    return qEnvironmentVariable("KESTROVA_SOURCE_DIR", QStringLiteral(".")) + QStringLiteral("/tests/fixtures/import/") +
           QString::fromUtf8(name);
}

inline importformats::TextSource testTexts()
{
    return [](int n) {
        if (n == 8640) return QStringLiteral("T8640 %s");
        return n == 6501 ? QStringLiteral("T6501 %1") : QStringLiteral("T%1").arg(n);
    };
}

// Answers the password prompts from a list; an empty list cancels.
struct ScriptedPrompts : importformats::IImportPrompts {
    QStringList answers;
    int asked = 0;
    bool AskPassword(const QString&, bool, QString& password) override
    {
        ++asked;
        if (answers.isEmpty()) return false;
        password = answers.takeFirst();
        return true;
    }
};

// One line per item: indentation by depth, "+name" for a folder,
// "name [autotext] = text" for a phrase (CR LF shown as "/").
inline void dumpInto(ContainerNode* f, int depth, QStringList& out)
{
    for (DataNode* c = f->FirstChild(); c; c = c->NextData()) {
        const QString pad(depth * 2, QLatin1Char(' '));
        if (c->IsContainer()) {
            out << pad + QLatin1Char('+') + c->Description();
            dumpInto(static_cast<ContainerNode*>(c), depth + 1, out);
        } else if (c->DataType() == NodeType::Phrase) {
            auto* p = static_cast<Phrase*>(c);
            QString text = p->StoredRichText().isEmpty() ? p->GetPlainText(false) : QStringLiteral("rtf:") + p->StoredRichText();
            text.replace(QStringLiteral("\r\n"), QStringLiteral("/"));
            QString line = pad + c->Description();
            if (!p->Autotext().isEmpty()) line += QStringLiteral(" [") + p->Autotext() + QLatin1Char(']');
            out << line + QStringLiteral(" = ") + text;
        }
    }
}

inline QStringList dump(ContainerNode* f)
{
    QStringList out;
    if (f) dumpInto(f, 0, out);
    return out;
}

// Lists as one text, so a failing comparison shows readable lines.
inline std::string lines(const QStringList& l)
{
    return l.join(QLatin1Char('\n')).toStdString();
}

// Phrase XML, containers and packages as our own writers make them.
inline QByteArray utf16(const QString& s)
{
    QByteArray b;
    XMLAppendUtf16(b, QString(QChar(kXMLByteOrderMark)) + s);
    return b;
}

// Phrase XML our writer makes for a file with one folder of phrases.
inline QByteArray phraseXml(const QStringList& texts, const QString& folderName = QStringLiteral("Shared"))
{
    PhraseFile f(nullptr, nullptr, nullptr, QStringLiteral("src"), QString());
    auto* folder = static_cast<ContainerNode*>(f.Add(NodeType::Folder, folderName, QString(), true));
    for (const QString& t : texts) {
        auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, t, QString(), true));
        p->SetData(t, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        p->SetAutotext(t.left(3));
    }
    return f.BuildPhraseXML();
}

inline QByteArray container(const QString& password, const QByteArray& xml, const QByteArray& comment,
                     const QByteArray& pwdXml = BuildPwdXml({}))
{
    auto z = ZipContainer::Create(password);
    z->SetComment(comment);
    z->AddMember(QStringLiteral("pwd.xml"), pwdXml);
    z->AddMember(QStringLiteral("phrases.wqx"), xml);
    return z->Finish();
}

inline QByteArray package(const QByteArray& xml, const QByteArray& comment = "2.6.0\r\n2.6.0\r\n0\r\n0\r\n0\r\n0",
                   const QByteArray& pwdXml = BuildPwdXml({}))
{
    return container(FormatKeys().PackagePassword, xml, comment, pwdXml);
}

// "pwd.xml" of a file protected by `pwd`.
inline QByteArray withPassword(const QString& pwd)
{
    PasswordRecord rec;
    rec.Pwd = MakePasswordVerifier(pwd, 1000);
    return BuildPwdXml(rec);
}

// A phrase file to import into.
struct Target {
    std::unique_ptr<PhraseFile> file{new PhraseFile(nullptr, nullptr, nullptr, QStringLiteral("main"), QString())};

    ContainerNode* land(const importformats::ImportOutcome& o, const QString& name = QStringLiteral("import"))
    {
        return importformats::LandImport(file.get(), nullptr, name, QString(), o.phraseXml, o.members);
    }
};

} // namespace importtest
