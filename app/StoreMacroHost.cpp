#include "app/StoreMacroHost.h"

#include "app/StorePhraseItems.h"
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
    explicit TStoreMacroNode(TCustomQuvData* data) : m_data(data) {}

    void Forget() { m_data = nullptr; }
    TCustomQuvData* Data() const { return m_data; }
    ItemHandle storeItem() const override { return TStorePhraseItems::Handle(m_data); }

    int nodeType() const override
    {
        if (!m_data)
            return 0;
        switch (m_data->DataType()) {
        case QuvDataType::TEGroup: return macro::NodeFolder;
        case QuvDataType::TEData: return macro::NodePhrase; // a snippet is used as a phrase
        default: return int(m_data->DataType());
        }
    }

    QString plainText() const override
    {
        if (auto* p = dynamic_cast<TQuvPhrase*>(m_data))
            return p->GetPlainText(false);
        if (auto* t = dynamic_cast<TTEData*>(m_data))
            return t->PlainText();
        if (auto* v = dynamic_cast<TQuvVariable*>(m_data))
            return QString::number(v->Value());
        return {};
    }
    QString htmlText() const override
    {
        auto* p = dynamic_cast<TQuvPhrase*>(m_data);
        return p ? p->GetHTMLText() : QString();
    }
    QString description() const override { return m_data ? m_data->Description() : QString(); }
    void setData(const QString& description, const QString& plain) override
    {
        if (auto* p = dynamic_cast<TQuvPhrase*>(m_data)) {
            if (!p->CheckCanChange(false, false))
                return;
            p->SetDescription(description);
            p->SetData(plain, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        } else if (auto* t = dynamic_cast<TTEData*>(m_data)) {
            if (!t->CheckCanChange(false, false))
                return;
            t->SetDescription(description);
            t->SetData(plain, QString());
        }
    }
    void setAutotext(const QString& autotext) override
    {
        if (auto* d = dynamic_cast<TQuvData*>(m_data))
            d->SetAutotext(autotext);
    }
    QString lastExecAutotext() const override { return quvData() ? quvData()->LastExecAutotext() : QString(); }
    QString lastExecPrefix() const override { return quvData() ? quvData()->LastExecPrefix() : QString(); }
    QString lastExecPostfix() const override { return quvData() ? quvData()->LastExecPostfix() : QString(); }

    qint64 value() const override
    {
        auto* v = dynamic_cast<TQuvVariable*>(m_data);
        return v ? v->Value() : 0;
    }
    void setValue(qint64 value) override
    {
        if (auto* v = dynamic_cast<TQuvVariable*>(m_data))
            v->SetValue(clamp32(value));
    }
    void setIncrement(qint64 increment) override
    {
        if (auto* v = dynamic_cast<TQuvVariable*>(m_data))
            v->SetIncrement(clamp32(increment));
    }
    void updateValue() override
    {
        if (auto* v = dynamic_cast<TQuvVariable*>(m_data))
            v->UpdateValue();
    }

    void deleteNode() override
    {
        // Files and the store's root are not removed by a command; a node the
        // user may not change stays.
        if (!m_data || m_data->IsFile() || !m_data->CheckCanChange(false, false))
            return;
        m_data->Delete(false); // the store reports the freed node: this view forgets it
    }

private:
    TQuvData* quvData() const { return dynamic_cast<TQuvData*>(m_data); }
    static qint32 clamp32(qint64 v)
    {
        return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    }

    TCustomQuvData* m_data;
};

TStoreMacroHost::TStoreMacroHost(TExpansionEngine* engine) : m_engine(engine) {}

macro::MacroNode* TStoreMacroHost::choosePhrase(const QList<macro::MacroNode*>& items, int index, int waitMs,
                                                bool* cancelled)
{
    macro::MacroNode* direct = macro::MacroHost::choosePhrase(items, index, waitMs, cancelled);
    if (direct || index != -1 || !OnChoosePhrase || items.isEmpty())
        return direct;
    std::vector<ItemHandle> offered;
    for (macro::MacroNode* n : items)
        if (ItemHandle item = n ? n->storeItem() : ItemHandle())
            offered.push_back(item);
    if (offered.empty())
        return nullptr;
    // The user chooses with the keyboard released; the insertion waits.
    // The answer may come after the wait ended (the program quit), so the
    // callbacks share their state instead of pointing into this frame.
    struct Answer {
        ItemHandle chosen;
        bool given = false;
        QEventLoop loop;
    };
    auto answer = std::make_shared<Answer>();
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &answer->loop, &QEventLoop::quit);
    if (OnEventSound)
        OnEventSound(1);
    OnChoosePhrase(
        offered,
        [answer](ItemHandle item) {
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
    if (m_engine) {
        m_engine->BeforeModalWindow();
        m_engine->WaitForHookKeyboard(false);
    }
    log(QStringLiteral("Insert menu: waiting for a choice"), 3);
    if (!answer->given)
        answer->loop.exec();
    if (m_engine)
        m_engine->AfterModalWindow();
    TCustomQuvData* chosen = answer->given ? TStorePhraseItems::Node(answer->chosen) : nullptr;
    macro::MacroNode* node = chosen ? NodeFor(chosen) : nullptr;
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
    if (m_main) {
        m_main->OnFreeData = std::move(m_prevOnFreeData);
        m_prevOnFreeData = nullptr;
    }
    // A new store (or the same one reloaded): no view keeps an old node.
    forgetAllNodes();
    m_main = main;
    if (m_main) {
        m_prevOnFreeData = std::move(m_main->OnFreeData);
        m_main->OnFreeData = [this](TCustomQuvData* d) {
            nodeFreed(d);
            if (m_prevOnFreeData)
                m_prevOnFreeData(d);
        };
    }
}

void TStoreMacroHost::nodeFreed(TCustomQuvData* data)
{
    // The phrase being inserted may delete itself: the engine still names it.
    if (m_engine && m_engine->InsertingItem() == TStorePhraseItems::Handle(data))
        m_freedInserting = data;
    auto it = m_nodes.find(data);
    if (it == m_nodes.end())
        return;
    it->second->Forget();
    m_freed.push_back(std::move(it->second));
    m_nodes.erase(it);
}

void TStoreMacroHost::forgetAllNodes()
{
    for (auto& [data, node] : m_nodes) {
        node->Forget();
        m_freed.push_back(std::move(node));
    }
    m_nodes.clear();
}

void TStoreMacroHost::DropFreedNodes()
{
    m_freed.clear();
    m_freedInserting = nullptr;
}

macro::MacroNode* TStoreMacroHost::NodeFor(TCustomQuvData* data)
{
    if (!data)
        return nullptr;
    auto& slot = m_nodes[data];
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
    if (m_engine)
        return m_engine->UserClipboardText();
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
    return m_main && m_main->MainFile();
}

macro::MacroNode* TStoreMacroHost::mainFile()
{
    return m_main ? NodeFor(m_main->MainFile()) : nullptr;
}

QList<macro::MacroNode*> TStoreMacroHost::findAutotext(const QString& autotext)
{
    QList<macro::MacroNode*> out;
    if (!m_main || autotext.isEmpty())
        return out;
    QList<TQuvData*> found;
    m_main->FindAutotext(autotext, &found, true);
    out.reserve(found.size());
    for (TQuvData* d : found)
        out << NodeFor(d);
    return out;
}

macro::MacroNode* TStoreMacroHost::insertNew(macro::MacroNode* container, int nodeType, const QString& description)
{
    auto* node = dynamic_cast<TStoreMacroNode*>(container);
    auto* folder = node ? dynamic_cast<TCustomQuvFolder*>(node->Data()) : nullptr;
    if (!folder || folder == m_main)
        return nullptr; // only into phrase files and folders
    if (nodeType != macro::NodePhrase && nodeType != macro::NodeFolder && nodeType != macro::NodeVariable)
        return nullptr;
    return NodeFor(folder->InsertNew(nullptr, TQuvDataType(nodeType), description, userName(), true));
}

// ---- the running insertion ----

QString TStoreMacroHost::insertionAutotext()
{
    return m_engine ? m_engine->InsertingAutotext() : QString();
}

macro::MacroNode* TStoreMacroHost::insertedPhrase()
{
    auto* item = m_engine ? TStorePhraseItems::Node(m_engine->InsertingItem()) : nullptr;
    return item && item != m_freedInserting ? NodeFor(item) : nullptr;
}

int TStoreMacroHost::typedCharCount()
{
    return m_engine ? m_engine->TypedCharCount : 0;
}

void TStoreMacroHost::resetTypedCharCount()
{
    if (m_engine)
        m_engine->TypedCharCount = 0;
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
