#include "app/EngineLink.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

// No phrase file connected: nothing to insert, nothing registered.
class TEngineLink::NoPhraseItems : public IPhraseItems {
public:
    TItemKind Kind(ItemHandle) const override { return TItemKind::Other; }
    bool CanPasteToApp(ItemHandle, const QString&, const QString&) const override { return false; }
    QString PlainText(ItemHandle) const override { return {}; }
    int PasteType(ItemHandle) const override { return 0; }
    bool IsRich(ItemHandle, bool) const override { return false; }
    TRichContent RichContent(ItemHandle) const override { return {}; }
    void FindAutotext(const QString&, std::vector<ItemHandle>&) const override {}
};

TEngineLink::TEngineLink(IPhraseItems* items) : none_(std::make_unique<NoPhraseItems>())
{
    engine_ = std::make_unique<TExpansionEngine>(this, items ? items : none_.get());
    // Phrases have their macros expanded as they are inserted.
    macroHost_ = std::make_unique<TStoreMacroHost>(engine_.get());
    macroRunner_ = std::make_unique<TStoreMacroRunner>(*macroHost_);
    macroHost_->OnDialogText = [](int, const QString& text) {
        // Not modal: the insertion has ended when the user reads it.
        auto* box = new QMessageBox(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), text);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    SetMacroRunner(macroRunner_.get());
}

void TEngineLink::SetPhraseStore(TQuvMainFile* main)
{
    macroHost_->SetMainFile(main);
}

TEngineLink::~TEngineLink() = default;

void TEngineLink::SetWindow(QWidget* window, std::function<bool()> programDisabled)
{
    window_ = window;
    programDisabled_ = std::move(programDisabled);
}

void TEngineLink::SetMacroRunner(IMacroRunner* runner)
{
    runner_ = runner;
    engine_->SetMacroRunner(runner);
}

void TEngineLink::InsertText(const QString& text, bool restricted)
{
    if (restricted) {
        engine_->SetMacroRunner(&literal_);
        engine_->InsertText(text);
        engine_->SetMacroRunner(runner_);
        return;
    }
    engine_->InsertText(text);
}

void TEngineLink::ExecuteAutotext(const QString& autotext)
{
    engine_->ExecuteAutotext(autotext);
}

bool TEngineLink::IsOwnProcessForeground()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool TEngineLink::IsProgramDisabled()
{
    return programDisabled_ ? programDisabled_() : false;
}

bool TEngineLink::IsMainWindowVisible()
{
    return window_ && window_->isVisible();
}
