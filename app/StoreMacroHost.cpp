#include "app/StoreMacroHost.h"

#include "app/StorePhraseItems.h"
#include "app/OthersClipboard.h"
#include "engine/ExpansionEngine.h"
#include "foundation/Translator.h"
#include "foundation/SystemHelpers.h"
#include "foundation/Logger.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <chrono>
#include <memory>
#include <limits>

// A store node as the macro commands see it. Its node is nullptr once the
// store freed it: then it is an empty node of no type that changes nothing.
class StoreMacroNode : public macro::MacroNode {
public:
    StoreMacroNode(DataNode* data, ExpansionEngine* engine) : m_data(data), m_engine(engine) {}

    void Forget() { m_data = nullptr; }
    DataNode* Data() const { return m_data; }
    ItemHandle storeItem() const override { return StorePhraseItems::Handle(m_data); }

    int nodeType() const override
    {
        if (!m_data)
            return 0;
        switch (m_data->DataType()) {
        case NodeType::TEGroup: return macro::NodeFolder;
        case NodeType::TEData: return macro::NodePhrase; // a snippet is used as a phrase
        default: return int(m_data->DataType());
        }
    }

    QString plainText() const override
    {
        if (auto* p = dynamic_cast<Phrase*>(m_data))
            return p->GetPlainText(false);
        if (auto* t = dynamic_cast<Snippet*>(m_data))
            return t->PlainText();
        if (auto* v = dynamic_cast<Variable*>(m_data))
            return QString::number(v->Value());
        return {};
    }
    QString htmlText() const override
    {
        auto* p = dynamic_cast<Phrase*>(m_data);
        return p ? p->GetHTMLText() : QString();
    }
    QString description() const override { return m_data ? m_data->Description() : QString(); }
    void setData(const QString& description, const QString& plain) override
    {
        if (auto* p = dynamic_cast<Phrase*>(m_data)) {
            if (!p->CheckCanChange(false, false))
                return;
            p->SetDescription(description);
            p->SetData(plain, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        } else if (auto* t = dynamic_cast<Snippet*>(m_data)) {
            if (!t->CheckCanChange(false, false))
                return;
            t->SetDescription(description);
            t->SetData(plain, QString());
        }
    }
    void setAutotext(const QString& autotext) override
    {
        if (auto* d = dynamic_cast<TriggerNode*>(m_data))
            d->SetAutotext(autotext);
    }
    QString lastExecAutotext() const override { return quvData() ? quvData()->LastExecAutotext() : QString(); }
    QString lastExecPrefix() const override { return quvData() ? quvData()->LastExecPrefix() : QString(); }
    QString lastExecPostfix() const override { return quvData() ? quvData()->LastExecPostfix() : QString(); }

    qint64 value() const override
    {
        auto* v = dynamic_cast<Variable*>(m_data);
        return v ? v->Value() : 0;
    }
    void setValue(qint64 value) override
    {
        if (auto* v = dynamic_cast<Variable*>(m_data))
            v->SetValue(clamp32(value));
    }
    void setIncrement(qint64 increment) override
    {
        if (auto* v = dynamic_cast<Variable*>(m_data))
            v->SetIncrement(clamp32(increment));
    }
    void updateValue() override
    {
        if (auto* v = dynamic_cast<Variable*>(m_data))
            v->UpdateValue();
    }

    bool mayChange() const override { return m_data && m_data->CheckCanChange(false, false); }

    void deleteNode() override
    {
        // Files and the store's root are not removed by a command; a node the
        // user may not change stays.
        if (!m_data || m_data->IsFile() || !m_data->CheckCanChange(false, false))
            return;
        // The phrase being inserted may delete itself: the rest of its text
        // still goes in.
        if (m_engine)
            m_engine->SetOwnRemoval(true);
        m_data->Delete(false); // the store reports the freed node: this view forgets it
        if (m_engine)
            m_engine->SetOwnRemoval(false);
    }

private:
    TriggerNode* quvData() const { return dynamic_cast<TriggerNode*>(m_data); }
    static qint32 clamp32(qint64 v)
    {
        return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    }

    DataNode* m_data;
    ExpansionEngine* m_engine;
};

StoreMacroHost::StoreMacroHost(ExpansionEngine* engine) : m_engine(engine) {}

macro::MacroNode* StoreMacroHost::choosePhrase(const QList<macro::MacroNode*>& items, int index, int waitMs,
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
    DataNode* chosen = answer->given ? StorePhraseItems::Node(answer->chosen) : nullptr;
    macro::MacroNode* node = chosen ? NodeFor(chosen) : nullptr;
    if (node && !node->isPhrase() && !node->isVariable())
        node = nullptr;
    if (!node && cancelled)
        *cancelled = true;
    return node;
}

StoreMacroHost::~StoreMacroHost()
{
    SetMainFile(nullptr);
}

void StoreMacroHost::SetMainFile(PhraseRoot* main)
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
        m_main->OnFreeData = [this](DataNode* d) {
            nodeFreed(d);
            if (m_prevOnFreeData)
                m_prevOnFreeData(d);
        };
    }
}

void StoreMacroHost::nodeFreed(DataNode* data)
{
    // The phrase being inserted may delete itself: the engine still names it.
    if (m_engine && m_engine->InsertingItem() == StorePhraseItems::Handle(data))
        m_freedInserting = data;
    auto it = m_nodes.find(data);
    if (it == m_nodes.end())
        return;
    it->second->Forget();
    m_freed.push_back(std::move(it->second));
    m_nodes.erase(it);
}

void StoreMacroHost::forgetAllNodes()
{
    for (auto& [data, node] : m_nodes) {
        node->Forget();
        m_freed.push_back(std::move(node));
    }
    m_nodes.clear();
}

void StoreMacroHost::DropFreedNodes()
{
    m_freed.clear();
    m_freedInserting = nullptr;
}

macro::MacroNode* StoreMacroHost::NodeFor(DataNode* data)
{
    if (!data)
        return nullptr;
    auto& slot = m_nodes[data];
    if (!slot)
        slot = std::make_unique<StoreMacroNode>(data, m_engine);
    return slot.get();
}

// ---- clock and system ----

QDateTime StoreMacroHost::now()
{
    return QDateTime::currentDateTime();
}

qint64 StoreMacroHost::tickCount()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString StoreMacroHost::environmentVariable(const QString& name)
{
    const QByteArray key = name.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(key.constData()))
        return QString();
    QString value = qEnvironmentVariable(key.constData());
    if (value.isNull())
        value = QLatin1String(""); // set but empty: not the same as undefined
    return value;
}

QString StoreMacroHost::clipboardText()
{
    // Another program's is read as a paste reads it, within its deadline
    // and its bound, the program answering meanwhile; Qt's read would wait
    // for an owner that does not answer five seconds an answer on the main
    // thread. The engine knows the user's own text while its paste holds
    // the clipboard.
    if (m_engine)
        return m_engine->UserClipboardText();
    if (std::optional<QString> others = ReadOthersClipboardText())
        return *others;
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()->text()
                                                                        : QString();
}

QString StoreMacroHost::userName()
{
    return GetWindowsUserName();
}

// ---- phrase store ----

bool StoreMacroHost::hasMainFile()
{
    return m_main && m_main->MainFile();
}

macro::MacroNode* StoreMacroHost::mainFile()
{
    return m_main ? NodeFor(m_main->MainFile()) : nullptr;
}

QList<macro::MacroNode*> StoreMacroHost::findAutotext(const QString& autotext)
{
    QList<macro::MacroNode*> out;
    if (!m_main || autotext.isEmpty())
        return out;
    QList<TriggerNode*> found;
    m_main->FindAutotext(autotext, &found, true);
    out.reserve(found.size());
    for (TriggerNode* d : found)
        out << NodeFor(d);
    return out;
}

macro::MacroNode* StoreMacroHost::insertNew(macro::MacroNode* container, int nodeType, const QString& description)
{
    auto* node = dynamic_cast<StoreMacroNode*>(container);
    auto* folder = node ? dynamic_cast<ContainerNode*>(node->Data()) : nullptr;
    if (!folder || folder == m_main)
        return nullptr; // only into phrase files and folders
    if (nodeType != macro::NodePhrase && nodeType != macro::NodeFolder && nodeType != macro::NodeVariable)
        return nullptr;
    return NodeFor(folder->InsertNew(nullptr, NodeTypeId(nodeType), description, userName(), true));
}

// ---- the running insertion ----

QString StoreMacroHost::insertionAutotext()
{
    return m_engine ? m_engine->InsertingAutotext() : QString();
}

macro::MacroNode* StoreMacroHost::insertedPhrase()
{
    auto* item = m_engine ? StorePhraseItems::Node(m_engine->InsertingItem()) : nullptr;
    return item && item != m_freedInserting ? NodeFor(item) : nullptr;
}

int StoreMacroHost::typedCharCount()
{
    return m_engine ? m_engine->TypedCharCount : 0;
}

void StoreMacroHost::resetTypedCharCount()
{
    if (m_engine)
        m_engine->TypedCharCount = 0;
}

// ---- user and log ----

void StoreMacroHost::showOptionalDialogText(int index, const QString& text)
{
    log(QStringLiteral("Macro stopped: ") + text, Logger::lcGeneral);
    if (OnDialogText)
        OnDialogText(index, text);
}

QString StoreMacroHost::translate(int id)
{
    return AppTranslator().TranslateStr(id);
}

void StoreMacroHost::log(const QString& text, int category)
{
    AppLogger().Add(text, true, category);
}
