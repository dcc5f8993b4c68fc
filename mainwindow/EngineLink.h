#pragma once
// The expansion engine as the program runs it: the main window's side of
// the engine (IExpansionHost), the insertion requests of the command line
// and of a second instance (IInserter), and the keystrokes of the hook.
#include "engine/ExpansionEngine.h"
#include "mainwindow/ProgramParts.h"

#include <functional>
#include <memory>

class QWidget;

class TEngineLink : public IInserter, public IExpansionHost {
public:
    // items: the phrase items the engine inserts from; none until the phrase
    // store is connected.
    explicit TEngineLink(IPhraseItems* items = nullptr);
    ~TEngineLink() override;

    void SetWindow(QWidget* window, std::function<bool()> programDisabled);
    // The macro driver used for texts the user gave (command line, own phrases).
    void SetMacroRunner(IMacroRunner* runner);
    TExpansionEngine& Engine() { return *engine_; }

    // IInserter: a restricted text is delivered as it stands, its macros not run.
    void InsertText(const QString& text, bool restricted) override;
    void ExecuteAutotext(const QString& autotext) override;

    // IExpansionHost
    bool IsOwnProcessForeground() override;
    bool IsProgramDisabled() override;
    bool IsMainWindowVisible() override;

private:
    class NoPhraseItems;
    std::unique_ptr<NoPhraseItems> none_;
    std::unique_ptr<TExpansionEngine> engine_;
    TLiteralMacroRunner literal_;
    IMacroRunner* runner_ = nullptr;
    QWidget* window_ = nullptr;
    std::function<bool()> programDisabled_;
};
