// What the program keeps: config.xml with the window's place, the program
// hotkeys, the on/off switch and the tray hint that shows it, and the saving
// of changes made outside the window.
#include "app/Program.h"

#include "foundation/Translator.h"
#include "mainwindow/StatusTexts.h"
#include "mainwindow/Texts.h"
#include "mainwindow/MainWindow.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

namespace {

enum : int {
    txtSettingsErrorCaption = 825,
    txtSettingsQuestionCaption = 840,
    txtToggleHints = 969,
    txtConfigNotRead = 6050,
    txtConfigNotWritten = 6051,
};

// The language file as config.xml keeps it: its name alone when it lies
// beside the shipped one (the program may move), else its full path; empty
// for the shipped file itself.
QString LanguageSetting(const QString& source)
{
    const QString shipped = DefaultLanguageFile();
    if (source.isEmpty() || QFileInfo(source) == QFileInfo(shipped))
        return QString();
    if (QFileInfo(source).absoluteDir() == QFileInfo(shipped).absoluteDir())
        return QFileInfo(source).fileName();
    return QFileInfo(source).absoluteFilePath();
}

QString LanguageFileOf(const QString& setting)
{
    if (setting.isEmpty() || QFileInfo(setting).isAbsolute())
        return setting;
    return QFileInfo(DefaultLanguageFile()).absoluteDir().filePath(setting);
}

} // namespace

bool Program::LoadConfig()
{
    // The user-interface language: German (id 7) when the language file has it, else its first one.
    if (AppTranslator().IsLoaded()) {
        const int index = AppTranslator().IndexOfLangID(7);
        AppTranslator().SetCurrentLanguage(index >= 0 ? index : 0);
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    QRect primaryRect(0, 0, 1024, 768);
    QRect desktop = primaryRect;
    if (primary) {
        primaryRect = primary->geometry();
        desktop = primary->virtualGeometry();
    }
    QString error;
    const bool existed = QFileInfo::exists(folders_.ConfigFile());
    // The window's limits follow the screen's scale (a window not made yet has the primary screen's).
    const WindowLimits limits =
        window_ ? window_->Limits() : WindowLimits().Scaled((primary ? primary->logicalDotsPerInch() : 96.0) / 96.0);
    config_ = LoadConfigFile(folders_.ConfigFile(), config_, primaryRect, desktop, limits, &error);
    {
        const auto& h = config_.ProgramHotkeys;
        options_.NewPhraseHotkey = h[ProgramHotkeyActions::NewPhrase];
        options_.LastPhraseHotkey = h[ProgramHotkeyActions::LastPhrase];
        options_.EnDisHotkey = h[ProgramHotkeyActions::EnDis];
        options_.OpenSetHotkey = h[ProgramHotkeyActions::OpenSet];
        options_.TrayPopupHotkey = h[ProgramHotkeyActions::TrayPopup];
    }
    if (!error.isEmpty()) {
        log(QStringLiteral("Reading config.xml failed: ") + error, true, 8);
        reportConfigError(txtConfigNotRead, error);
    }
    // The language chosen last time; one that cannot be read any more
    // leaves the shipped one (the window logs why).
    if (const QString language = LanguageFileOf(config_.LanguageFile);
        !language.isEmpty() && QFileInfo(language) != QFileInfo(AppTranslator().Source()))
        Window().SwitchLanguage(language);
    configLoaded_ = true;
    for (int i = 0; i < EventSoundPlayer::Count; ++i)
        sounds_.events[size_t(i)] = {config_.SoundOn[size_t(i)], config_.SoundFiles[size_t(i)]};
    SetFloatingHints(config_.FloatingHints);
    placeAlways_ = !existed;
    if (window_) {
        window_->ApplyPlacement(config_, placeAlways_);
        window_->ApplyRibbonModes();
    }
    return true;
}

bool Program::SaveConfig()
{
    // Its folder went with the program's drive.
    if (driveRemoved_)
        return false;
    if (!destroyed_ && window_)
        window_->CapturePlacement(config_);
    if (AppTranslator().IsLoaded())
        config_.LanguageFile = LanguageSetting(AppTranslator().Source());
    for (int i = 0; i < EventSoundPlayer::Count; ++i) {
        config_.SoundOn[size_t(i)] = sounds_.events[size_t(i)].on;
        config_.SoundFiles[size_t(i)] = sounds_.events[size_t(i)].file;
    }
    const auto words = ProgramHotkeyWords();
    std::copy(words.begin(), words.end(), config_.ProgramHotkeys.begin());
    QString error;
    QDir().mkpath(folders_.ConfigFolder);
    if (!SaveConfigFile(folders_.ConfigFile(), config_, &error)) {
        log(QStringLiteral("Writing config.xml failed: ") + error, true, 8);
        reportConfigError(txtConfigNotWritten, error);
        return false;
    }
    return true;
}

void Program::reportConfigError(int textId, const QString& error)
{
    // Once per run: a settings folder that stays unwritable would otherwise
    // speak up at every hide and save.
    if (configErrorReported_)
        return;
    configErrorReported_ = true;
    const QString text = MwText(textId).replace(QLatin1String("%s"), QDir::toNativeSeparators(folders_.ConfigFile()))
                         + QStringLiteral("\n\n") + error.trimmed();
    if (window_ && window_->isVisible() && s_.errorUi)
        s_.errorUi->ShowError(MwText(txtSettingsErrorCaption), text);
    else if (s_.tray)
        s_.tray->ShowBalloon(ApplicationTitle(), text, 5000);
}

void Program::ToggleFloatingHints()
{
    const QString caption = MwText(txtSettingsQuestionCaption), text = MwText(txtToggleHints);
    bool yes = false;
    if (AskQuestion) {
        yes = AskQuestion(caption, text);
    } else {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        yes = box.exec() == QMessageBox::Yes;
    }
    if (!yes)
        return;
    SetFloatingHints(!options_.DoFloatingHints);
    if (configLoaded_)
        SaveConfig();
}

void Program::SetFloatingHints(bool on)
{
    options_.DoFloatingHints = on;
    config_.FloatingHints = on;
    log(on ? QStringLiteral("Floating hints on") : QStringLiteral("Floating hints off"), true);
    if (s_.tray)
        s_.tray->SetHintsShown(on);
    if (OnFloatingHintsChanged)
        OnFloatingHintsChanged(on);
}

void Program::SetHotkeyQueue(platform::MessageQueue* queue)
{
    programHotkeys_.actions[ProgramHotkeyActions::LastPhrase] = [this] { Window().EditPhrasesMenuClick(); };
    programHotkeys_.actions[ProgramHotkeyActions::EnDis] = [this] { SetProgramDisabled(!programDisabled_); };
    programHotkeys_.actions[ProgramHotkeyActions::NewPhrase] = [this] { Window().NewPhraseFromHotkey(); };
    // The tray's phrase menu, at the mouse pointer.
    programHotkeys_.actions[ProgramHotkeyActions::TrayPopup] = [this] {
        if (s_.showTrayPopup && phrasesLoaded_ && !appClosing_)
            s_.showTrayPopup();
    };
    programHotkeys_.SetQueue(queue);
}

void Program::ApplyProgramHotkeys()
{
    programHotkeys_.Set(ProgramHotkeyActions::NewPhrase, options_.NewPhraseHotkey);
    programHotkeys_.Set(ProgramHotkeyActions::LastPhrase, options_.LastPhraseHotkey);
    programHotkeys_.Set(ProgramHotkeyActions::EnDis, options_.EnDisHotkey);
    programHotkeys_.Set(ProgramHotkeyActions::OpenSet, options_.OpenSetHotkey);
    programHotkeys_.Set(ProgramHotkeyActions::TrayPopup, options_.TrayPopupHotkey);
}

ProgramHotkeyTable Program::ProgramHotkeyWords() const
{
    return {options_.NewPhraseHotkey, options_.LastPhraseHotkey, options_.EnDisHotkey, options_.OpenSetHotkey,
            options_.TrayPopupHotkey};
}

void Program::SetProgramHotkeyWords(const ProgramHotkeyTable& words)
{
    options_.NewPhraseHotkey = words[ProgramHotkeyActions::NewPhrase];
    options_.LastPhraseHotkey = words[ProgramHotkeyActions::LastPhrase];
    options_.EnDisHotkey = words[ProgramHotkeyActions::EnDis];
    options_.OpenSetHotkey = words[ProgramHotkeyActions::OpenSet];
    options_.TrayPopupHotkey = words[ProgramHotkeyActions::TrayPopup];
    ApplyProgramHotkeys();
    if (configLoaded_)
        SaveConfig();
}

void Program::SuspendProgramHotkeys(bool suspended)
{
    if (suspended)
        programHotkeys_.UnregisterAll();
    else
        ApplyProgramHotkeys();
}

void Program::SetProgramDisabled(bool disabled)
{
    const bool changed = programDisabled_ != disabled;
    programDisabled_ = disabled;
    log(disabled ? QStringLiteral("Program switched off") : QStringLiteral("Program switched on"), true);
    UpdateTrayHint();
    if (s_.tray)
        s_.tray->SetProgramOff(disabled);
    if (changed && s_.tray)
        s_.tray->ShowBalloon(ApplicationTitle(), MwText(disabled ? 870 : 2829), 2000);
}

QString Program::TrayHintText() const
{
    TrayState state;
    state.loading = storeEvents_.LoadCount() > 0;
    state.saving = storeEvents_.SaveCount() > 0;
    state.disabled = programDisabled_;
    if (s_.phrases && s_.phrases->MainFile()) {
        PhraseRoot* main = s_.phrases->MainFile();
        state.blockReasons << main->BlockReason();
        for (int i = 0; i < main->TreeChildCount(); ++i)
            if (DataNode* child = main->TreeChild(i); child && child->IsFile())
                state.blockReasons << static_cast<FileNode*>(child)->BlockReason();
    }
    return ::TrayHintText(TitleWithVersion(), state, MwText);
}

void Program::UpdateTrayHint()
{
    if (s_.tray)
        s_.tray->SetHint(TrayHintText());
}

void Program::SetOutsideChangeDelay(int ms)
{
    outsideSave_->setInterval(ms);
}

void Program::scheduleOutsideSave()
{
    if (!appClosing_)
        outsideSave_->start();
}

void Program::saveOutsideChanges()
{
    // While the window is open the user's edits are under way: hiding it
    // saves them together with the rest.
    if (appClosing_ || !s_.phrases || !phrasesLoaded_ || (window_ && window_->isVisible()) || !s_.phrases->Modified())
        return;
    // Not inside an insertion, whose pauses run the event loop: a save may
    // ask how to merge what another copy stored, and that box would hold the
    // insertion (the user's keyboard held back meanwhile) until answered.
    if (s_.inserter && s_.inserter->Inserting()) {
        outsideSave_->start();
        return;
    }
    // The phrase files as an insertion saves them; the special files (the
    // clipboard history and the like) keep their own rhythm.
    QString error;
    if (!s_.phrases->AcceptChanges(false, false, &error))
        log(QStringLiteral("Saving changes made outside the window failed: ") + error, true, 8);
}
