#pragma once
// A main phrase file with one phrase file in memory, for the tests of the
// batch tools and the duplicate search.
#include "model_fakes.h"

#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <gtest/gtest.h>
#include <memory>

class ToolsFixture : public ::testing::Test {
protected:
    FakeServices services;
    std::unique_ptr<PhraseRoot> main;
    PhraseFile* file = nullptr;

    void SetUp() override
    {
        main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
        file = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    }
    void TearDown() override
    {
        // Nothing here is meant to reach the disk.
        for (FileNode* f : main->Files()) f->SetModified(false);
        main->SetModified(false);
        main.reset();
    }
    Phrase* phrase(ContainerNode* in, const QString& desc, const QString& text = QString(),
                       const QString& autotext = QString())
    {
        auto* p = static_cast<Phrase*>(in->InsertNew(in->LastChild(), NodeType::Phrase, desc, QString(), false));
        if (!text.isEmpty()) p->SetData(text, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        if (!autotext.isEmpty()) p->SetAutotext(autotext);
        return p;
    }
    Folder* folder(ContainerNode* in, const QString& desc)
    {
        return static_cast<Folder*>(
            in->InsertNew(in->LastChild(), NodeType::Folder, desc, main->UserName(), false));
    }
    // A folder that only "ann" may change and everyone may read; the user becomes "bob".
    void lockForOthers(ContainerNode* f)
    {
        ASSERT_EQ(f->SetPermissions("ann", "", "", "", "", "", "", "*", ""), ruOK);
        main->SetUserName(QStringLiteral("bob"));
    }
    // A folder only "ann" may read; the user becomes "bob".
    void hideFromOthers(ContainerNode* f)
    {
        ASSERT_EQ(f->SetPermissions("ann", "", "", "", "", "", "", "", ""), ruOK);
        main->SetUserName(QStringLiteral("bob"));
    }
};
