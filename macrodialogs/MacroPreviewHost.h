// A macro host for the editor dialogs' previews (calculation, environment):
// the engine's commands run on it without a phrase tree.
#pragma once
#include "engine/macro/MacroHost.h"
#include "macrodialogs/MacroInsertDialog.h"

#include <QDateTime>

namespace macrodialogs {

// What the engine's calc needs of a host: nothing of the phrase tree.
class PreviewHost : public macro::MacroHost {
public:
    QDateTime now() override { return QDateTime::currentDateTime(); }
    qint64 tickCount() override { return 0; }
    QString environmentVariable(const QString&) override { return QString(); }
    QString clipboardText() override { return QString(); }
    QString userName() override { return QString(); }
    bool hasMainFile() override { return false; }
    macro::MacroNode* mainFile() override { return nullptr; }
    QList<macro::MacroNode*> findAutotext(const QString&) override { return {}; }
    macro::MacroNode* insertNew(macro::MacroNode*, int, const QString&) override { return nullptr; }
    QString translate(int id) override { return MacroText(id); }
};

} // namespace macrodialogs
