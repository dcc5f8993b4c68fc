#pragma once
// The pages shown on the page pane with the selection handlers connected, as the
// main window connects them; the handlers' questions are answered from a script.
#include "components/StandardDialogs.h"
#include "mainwindow/pages/PagePane.h"
#include "mainwindow/tree/SelectionChanges.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/store/model_fakes.h"

#include <QComboBox>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

struct ScriptedAnswers : ISelectionChangeUI {
    bool confirm = true, dontShow = false, includeContents = false, allLevels = false, yes = false;
    int appsAction = -1; // -1: the question was cancelled
    int confirms = 0, otherQuestions = 0;
    QStringList asked; // "confirm", "contents" and the yes/no texts, in order
    bool ConfirmMultiple(bool& dont) override
    {
        ++confirms;
        asked << QStringLiteral("confirm");
        dont = dontShow;
        return confirm;
    }
    bool AskIncludeContents(bool& levels) override
    {
        ++otherQuestions;
        asked << QStringLiteral("contents");
        levels = allLevels;
        return includeContents;
    }
    bool AskYesNo(const QString& text) override
    {
        ++otherQuestions;
        asked << text;
        return yes;
    }
    int AskAppsAction(bool, bool, bool&, bool&) override { return ++otherQuestions, appsAction; }
};

// One phrase file "f"; the test adds its nodes and says which are selected and
// which one the page shows.
class PagePaneFixture : public ::testing::Test {
protected:
    FakeServices services;
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    std::unique_ptr<PagePane> host = std::make_unique<PagePane>();
    ScriptedAnswers* ui = nullptr;
    FileNode* file = nullptr;
    QList<DataNode*> selected;
    DataNode* shown = nullptr;

    void SetUp() override
    {
        file = static_cast<FileNode*>(main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
        auto answers = std::make_unique<ScriptedAnswers>();
        ui = answers.get();
        ConnectPageChanges(host.get(), std::move(answers),
                           [this] { return SelectionChanges::Context{selected, shown}; });
        OptionalDialogFlags().Set(19, true);
    }
    void TearDown() override
    {
        OptionalDialogFlags().Set(19, true);
        host.reset();
        for (FileNode* x : main->Files()) x->SetModified(false);
        main.reset();
    }
    template <class Node = TriggerNode>
    static Node* add(ContainerNode* in, NodeTypeId type, const char* name)
    {
        return static_cast<Node*>(in->Add(type, QString::fromUtf8(name), QString(), false));
    }
    static void choose(QComboBox* combo, int index)
    {
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
};
