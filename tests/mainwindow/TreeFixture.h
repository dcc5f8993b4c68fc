#pragma once
// Small helpers of the tests that build a phrase tree in memory.
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
// QString printed readably in gtest's messages (PrintTo), defined once there.
#include "tests/support/TextDocumentProbe.h"

#include <QStringList>
#include <memory>
#include <ostream>

namespace treefixture {

inline PhraseFile* addFile(PhraseRoot* main, const char* name)
{
    return static_cast<PhraseFile*>(main->Add(NodeType::File, QString::fromUtf8(name), QString(), false));
}

inline Folder* addFolder(ContainerNode* in, const char* desc)
{
    return static_cast<Folder*>(in->Add(NodeType::Folder, QString::fromUtf8(desc), QString(), false));
}

inline QStringList names(ContainerNode* f)
{
    QStringList n;
    for (DataNode* c = f->FirstChild(); c; c = c->NextData()) n << c->Description();
    return n;
}

// Frees the tree without saving anything.
inline void release(std::unique_ptr<PhraseRoot>& main)
{
    if (!main) return;
    for (FileNode* f : main->Files()) f->SetModified(false);
    main.reset();
}

} // namespace treefixture
