#pragma once
// The message boxes and the choice dialog shown when a phrase file failed.
#include "mainwindow/ProgramParts.h"

class QWidget;

class FileErrorDialogs : public IFileErrorUI {
public:
    explicit FileErrorDialogs(QWidget* owner = nullptr) : owner_(owner) {}
    void ShowError(const QString& caption, const QString& text) override;
    void ShowWarning(const QString& caption, const QString& text) override;
    void ShowInformation(const QString& caption, const QString& text) override;
    Choice AskLoadFailure(const QString& caption, const QString& text, bool canRestore) override;
    bool ConfirmIgnore(const QString& caption, const QString& text) override;

private:
    QWidget* owner_;
};
