#pragma once
// A main phrase file beside a temporary folder, with the error boxes the
// store shows collected, for the tests of files on disk.
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QStringList>
#include <memory>

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct DiskFixture {
    testsupport::TempDir tmp;
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>("tester", "", "");
    QStringList errors;

    DiskFixture()
    {
        FileStorageUI().ShowError = [this](const QString&, const QString& text) { errors << text; };
    }
    ~DiskFixture() { FileStorageUI().ShowError = nullptr; }

    static bool save(FileNode* f)
    {
        f->SetModified(true);
        return f->AcceptChanges(false, false);
    }
};
