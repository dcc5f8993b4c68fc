#pragma once
// A main phrase file beside a temporary folder, with the error boxes the
// store shows collected, for the tests of files on disk.
#include "store/QuvFileStorage.h"
#include "store/QuvMainFile.h"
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
    std::unique_ptr<TQuvMainFile> main = std::make_unique<TQuvMainFile>("tester", "", "");
    QStringList errors;

    DiskFixture()
    {
        FileStorageUI().ShowError = [this](const QString&, const QString& text) { errors << text; };
    }
    ~DiskFixture() { FileStorageUI().ShowError = nullptr; }

    static bool save(TCustomQuvFile* f)
    {
        f->SetModified(true);
        return f->AcceptChanges(false, false);
    }
};
