#include "app/StoreMacroHost.h"

#include "engine/ExpansionEngine.h"
#include "foundation/FTLanguage.h"
#include "foundation/GenFuncU.h"
#include "foundation/Logger.h"
#include "store/QuvFolder.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <memory>
#include <limits>

// A store node as the macro commands see it. Its node is nullptr once the
// store freed it: then it is an empty node of no type that changes nothing.
class TStoreMacroNode : public macro::MacroNode {
public:
    explicit TStoreMacroNode(TCustomQuvData* data) : fData(data) {}

    void Forget() { fData = nullptr; }
    TCustomQuvData* Data() const { return fData; }
    void* storeItem() const override { return fData; }

    int nodeType() const override
    {
        if (!fData)
            return 0;
        switch (fData->DataType()) {
        case QuvDataType::TEGroup: return macro::NodeFolder;
        case QuvDataType::TEData: return macro::NodePhrase; // a snippet is used as a phrase
        default: return int(fData->DataType());
        }
    }

    QString plainText() const override
    {
        if (auto* p = dynamic_cast<TQuvPhrase*>(fData))
            return p->GetPlainText(false);
        if (auto* t = dynamic_cast<TTEData*>(fData))
            return t->PlainText();
        if (auto* v = dynamic_cast<TQuvVariable*>(fData))
            return QString::number(v->Value());
        return {};
    }
    QString htmlText() const override
    {
        auto* p = dynamic_cast<TQuvPhrase*>(fData);
        return p ? p->GetHTMLText() : QString();
    }
    QString description() const override { return fData ? fData->Description() : QString(); }
    void setData(const QString& description, const QString& plain) override
    {
        if (auto* p = dynamic_cast<TQuvPhrase*>(fData)) {
            if (!p->CheckCanChange(false, false))
                return;
            p->SetDescription(description);
            p->SetData(plain, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        } else if (auto* t = dynamic_cast<TTEData*>(fData)) {
            if (!t->CheckCanChange(false, false))
                return;
            t->SetDescription(description);
            t->SetData(plain, QString());
        }
    }
    void setAutotext(const QString& autotext) override
    {
        if (auto* d = dynamic_cast<TQuvData*>(fData))
            d->SetAutotext(autotext);
    }
    QString lastExecAutotext() const override { return quvData() ? quvData()->LastExecAutotext : QString(); }
    QString lastExecPrefix() const override { return quvData() ? quvData()->LastExecPrefix : QString(); }
    QString lastExecPostfix() const override { return quvData() ? quvData()->LastExecPostfix : QString(); }

    qint64 value() const override
    {
        auto* v = dynamic_cast<TQuvVariable*>(fData);
        return v ? v->Value() : 0;
    }
    void setValue(qint64 value) override
    {
        if (auto* v = dynamic_cast<TQuvVariable*>(fData))
            v->SetValue(clamp32(value));
    }
    void setIncrement(qint64 increment) override
    {
        if (auto* v = dynamic_cast<TQuvVariable*>(fData))
            v->SetIncrement(clamp32(increment));
    }
    void updateValue() override
    {
        if (auto* v = dynamic_cast<TQuvVariable*>(fData))
            v->UpdateValue();
    }

    void deleteNode() override
    {
        // Files and the store's root are not removed by a command; a node the
        // user may not change stays.
        if (!fData || fData->IsFile() || !fData->CheckCanChange(false, false))
            return;
        fData->Delete(false); // the store reports the freed node: this view forgets it
    }

private:
    TQuvData* quvData() const { return dynamic_cast<TQuvData*>(fData); }
    static qint32 clamp32(qint64 v)
    {
        return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    }

    TCustomQuvData* fData;
};

TStoreMacroHost::TStoreMacroHost(TExpansionEngine* engine) : fEngine(engine) {}

macro::MacroNode* TStoreMacroHost::choosePhrase(const QList<macro::MacroNode*>& items, int index, int waitMs,
                                                bool* cancelled)
{
    macro::MacroNode* direct = macro::MacroHost::choosePhrase(items, index, waitMs, cancelled);
    if (direct || index != -1 || !OnChoosePhrase || items.isEmpty())
        return direct;
    std::vector<void*> offered;
    for (macro::MacroNode* n : items)
        if (void* item = n ? n->storeItem() : nullptr)
            offered.push_back(item);
    if (offered.empty())
        return nullptr;
    // The user chooses with the keyboard released; the insertion waits.
    // The answer may come after the wait ended (the program quit), so the
    // callbacks share their state instead of pointing into this frame.
    struct Answer {
        void* chosen = nullptr;
        bool given = false;
        QEventLoop loop;
    };
    auto answer = std::make_shared<Answer>();
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &answer->loop, &QEventLoop::quit);
    OnChoosePhrase(
        offered,
        [answer](void* item) {
            answer->chosen = item;
            answer->given = true;
            answer->loop.quit();
        },
        [answer] {
            answer->given = true;
            answer->loop.quit();
        });
    // The keyboard is released after the menu borrowed its keys, so that
    // once the hook confirms the release no key of the menu reaches the
    // other program.
    if (fEngine) {
        fEngine->BeforeModalWindow();
        fEngine->WaitForHookKeyboard(false);
    }
    log(QStringLiteral("Insert menu: waiting for a choice"), 3);
    if (!answer->given)
        answer->loop.exec();
    if (fEngine)
        fEngine->AfterModalWindow();
    void* chosen = answer->given ? answer->chosen : nullptr;
    macro::MacroNode* node = chosen ? NodeFor(static_cast<TCustomQuvData*>(chosen)) : nullptr;
    if (node && !node->isPhrase() && !node->isVariable())
        node = nullptr;
    if (!node && cancelled)
        *cancelled = true;
    return node;
}

TStoreMacroHost::~TStoreMacroHost()
{
    SetMainFile(nullptr);
}

void TStoreMacroHost::SetMainFile(TQuvMainFile* main)
{
    if (fMain) {
        fMain->OnFreeData = std::move(fPrevOnFreeData);
        fPrevOnFreeData = nullptr;
    }
    // A new store (or the same one reloaded): no view keeps an old node.
    forgetAllNodes();
    fMain = main;
    if (fMain) {
        fPrevOnFreeData = std::move(fMain->OnFreeData);
        fMain->OnFreeData = [this](TCustomQuvData* d) {
            nodeFreed(d);
            if (fPrevOnFreeData)
                fPrevOnFreeData(d);
        };
    }
}

void TStoreMacroHost::nodeFreed(TCustomQuvData* data)
{
    // The phrase being inserted may delete itself: the engine still names it.
    if (fEngine && fEngine->InsertingItem() == data)
        fFreedInserting = data;
    auto it = fNodes.find(data);
    if (it == fNodes.end())
        return;
    it->second->Forget();
    fFreed.push_back(std::move(it->second));
    fNodes.erase(it);
}

void TStoreMacroHost::forgetAllNodes()
{
    for (auto& [data, node] : fNodes) {
        node->Forget();
        fFreed.push_back(std::move(node));
    }
    fNodes.clear();
}

void TStoreMacroHost::DropFreedNodes()
{
    fFreed.clear();
    fFreedInserting = nullptr;
}

macro::MacroNode* TStoreMacroHost::NodeFor(TCustomQuvData* data)
{
    if (!data)
        return nullptr;
    auto& slot = fNodes[data];
    if (!slot)
        slot = std::make_unique<TStoreMacroNode>(data);
    return slot.get();
}

// ---- clock and system ----

QDateTime TStoreMacroHost::now()
{
    return QDateTime::currentDateTime();
}

qint64 TStoreMacroHost::tickCount()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString TStoreMacroHost::environmentVariable(const QString& name)
{
    const QByteArray key = name.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(key.constData()))
        return QString();
    QString value = qEnvironmentVariable(key.constData());
    if (value.isNull())
        value = QLatin1String(""); // set but empty: not the same as undefined
    return value;
}

QString TStoreMacroHost::clipboardText()
{
    if (fEngine)
        return fEngine->UserClipboardText();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app ? QGuiApplication::clipboard()->text() : QString();
}

QString TStoreMacroHost::userName()
{
    return GetWindowsUserName();
}

// ---- phrase store ----

bool TStoreMacroHost::hasMainFile()
{
    return fMain && fMain->MainFile();
}

macro::MacroNode* TStoreMacroHost::mainFile()
{
    return fMain ? NodeFor(fMain->MainFile()) : nullptr;
}

QList<macro::MacroNode*> TStoreMacroHost::findAutotext(const QString& autotext)
{
    QList<macro::MacroNode*> out;
    if (!fMain || autotext.isEmpty())
        return out;
    QList<TQuvData*> found;
    fMain->FindAutotext(autotext, &found, true);
    out.reserve(found.size());
    for (TQuvData* d : found)
        out << NodeFor(d);
    return out;
}

macro::MacroNode* TStoreMacroHost::insertNew(macro::MacroNode* container, int nodeType, const QString& description)
{
    auto* node = dynamic_cast<TStoreMacroNode*>(container);
    auto* folder = node ? dynamic_cast<TCustomQuvFolder*>(node->Data()) : nullptr;
    if (!folder || folder == fMain)
        return nullptr; // only into phrase files and folders
    if (nodeType != macro::NodePhrase && nodeType != macro::NodeFolder && nodeType != macro::NodeVariable)
        return nullptr;
    return NodeFor(folder->InsertNew(nullptr, TQuvDataType(nodeType), description, userName(), true));
}

// ---- the running insertion ----

QString TStoreMacroHost::insertionAutotext()
{
    return fEngine ? fEngine->InsertingAutotext() : QString();
}

macro::MacroNode* TStoreMacroHost::insertedPhrase()
{
    auto* item = fEngine ? static_cast<TCustomQuvData*>(fEngine->InsertingItem()) : nullptr;
    return item && item != fFreedInserting ? NodeFor(item) : nullptr;
}

int TStoreMacroHost::typedCharCount()
{
    return fEngine ? fEngine->TypedCharCount : 0;
}

void TStoreMacroHost::resetTypedCharCount()
{
    if (fEngine)
        fEngine->TypedCharCount = 0;
}

// ---- user and log ----

void TStoreMacroHost::showOptionalDialogText(int index, const QString& text)
{
    log(QStringLiteral("Macro stopped: ") + text, TLogger::lcGeneral);
    if (OnDialogText)
        OnDialogText(index, text);
}

QString TStoreMacroHost::translate(int id)
{
    return FTLanguage().TranslateStr(id);
}

void TStoreMacroHost::log(const QString& text, int category)
{
    AppLogger().Add(text, true, category);
}
