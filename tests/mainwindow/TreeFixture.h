#pragma once
// Small helpers of the tests that build a phrase tree in memory.
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
// QString printed readably in gtest's messages (PrintTo), defined once there.
#include "tests/support/TextDocumentProbe.h"

#include <QStringList>
#include <memory>
#include <ostream>

namespace treefixture {

inline TQuvFile* addFile(TQuvMainFile* main, const char* name)
{
    return static_cast<TQuvFile*>(main->Add(QuvDataType::File, QString::fromUtf8(name), QString(), false));
}

inline TQuvFolder* addFolder(TCustomQuvFolder* in, const char* desc)
{
    return static_cast<TQuvFolder*>(in->Add(QuvDataType::Folder, QString::fromUtf8(desc), QString(), false));
}

inline QStringList names(TCustomQuvFolder* f)
{
    QStringList n;
    for (TCustomQuvData* c = f->FirstChild(); c; c = c->NextData()) n << c->Description();
    return n;
}

// Frees the tree without saving anything.
inline void release(std::unique_ptr<TQuvMainFile>& main)
{
    if (!main) return;
    for (TCustomQuvFile* f : main->Files()) f->SetModified(false);
    main.reset();
}

} // namespace treefixture
