#pragma once
// A main phrase file with one phrase file in memory, for the tests of the
// batch tools and the duplicate search.
#include "model_fakes.h"

#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"

#include <gtest/gtest.h>
#include <memory>

class ToolsFixture : public ::testing::Test {
protected:
    FakeServices services;
    std::unique_ptr<TQuvMainFile> main;
    TQuvFile* file = nullptr;

    void SetUp() override
    {
        main = std::make_unique<TQuvMainFile>(QStringLiteral("ann"), QString(), QString());
        file = static_cast<TQuvFile*>(main->Add(QuvDataType::File, QStringLiteral("f"), QString(), false));
    }
    void TearDown() override
    {
        // Nothing here is meant to reach the disk.
        for (TCustomQuvFile* f : main->Files()) f->SetModified(false);
        main->SetModified(false);
        main.reset();
    }
    TQuvPhrase* phrase(TCustomQuvFolder* in, const QString& desc, const QString& text = QString(),
                       const QString& autotext = QString())
    {
        auto* p = static_cast<TQuvPhrase*>(in->InsertNew(in->LastChild(), QuvDataType::Phrase, desc, QString(), false));
        if (!text.isEmpty()) p->SetData(text, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        if (!autotext.isEmpty()) p->SetAutotext(autotext);
        return p;
    }
    TQuvFolder* folder(TCustomQuvFolder* in, const QString& desc)
    {
        return static_cast<TQuvFolder*>(
            in->InsertNew(in->LastChild(), QuvDataType::Folder, desc, main->UserName(), false));
    }
    // A folder that only "ann" may change; the user becomes "bob".
    void lockForOthers(TCustomQuvFolder* f)
    {
        ASSERT_EQ(f->SetPermissions("ann", "", "", "", "", "", "", "", ""), ruOK);
        main->SetUserName(QStringLiteral("bob"));
    }
};
