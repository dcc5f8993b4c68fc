#include "app/RemoteCommand.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTabWidget>

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Appends decoded bytes: valid UTF-8 as such, other bytes as Latin-1.
void flushBytes(QByteArray& bytes, QString& out)
{
    if (bytes.isEmpty())
        return;
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = dec.decode(bytes);
    if (dec.hasError())
        out += QString::fromLatin1(bytes);
    else
        out += s;
    bytes.clear();
}

} // namespace

QString DecodeRemoteText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%') {
            if (i + 2 < text.size()) {
                const int hi = hexValue(text[i + 1]);
                const int lo = hexValue(text[i + 2]);
                if (hi >= 0 && lo >= 0) {
                    const int code = hi * 16 + lo;
                    if (code != 0)
                        bytes.append(char(code));
                }
                i += 2; // the three characters are consumed either way
                continue;
            }
            // a "%" with fewer than two characters after it stays as it is
        }
        flushBytes(bytes, out);
        out += text[i];
    }
    flushBytes(bytes, out);
    return out;
}

QString ConvertBreaks(const QString& text)
{
    static const QRegularExpression br(QStringLiteral("<br/?>"), QRegularExpression::CaseInsensitiveOption);
    QString r = text;
    r.replace(br, QStringLiteral("\r\n"));
    return r;
}

void ExecuteRemoteCommand(const QString& command, IRemoteCommandTarget& target)
{
    QString text = command;
    if (!text.isEmpty() && text.endsWith(u'/'))
        text.chop(1);
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        const QString name = text.left(colon);
        const QString arg = text.mid(colon + 1);
        if (name == QLatin1String("execphrase")) {
            target.ExecuteAutotext(arg);
        } else if (name == QLatin1String("exectext")) {
            target.InsertText(ConvertBreaks(DecodeRemoteText(arg)), true);
        } else if (name == QLatin1String("setsetting")) {
            // The settings hook has no effect in this program.
        } else if (name == QLatin1String("execctrl")) {
            target.ExecuteControlCommand(arg);
        }
        return;
    }
    if (text == QLatin1String("enable"))
        target.SetProgramDisabled(false);
    else
        target.ShowInformation(DecodeRemoteText(text));
}

TControlPath ResolveControlPath(QObject* root, const QString& path)
{
    TControlPath r;
    QString p = path;
    const qsizetype semi = p.indexOf(u';');
    if (semi >= 0) {
        const QString s = p.mid(semi + 1).trimmed().toLower();
        r.state = !(s == QLatin1String("false") || s == QLatin1String("0"));
        p = p.left(semi);
    }
    QObject* current = root;
    if (root && p.compare(root->objectName(), Qt::CaseInsensitive) != 0) {
        while (!p.isEmpty() && current) {
            const qsizetype comma = p.indexOf(u',');
            const QString name = comma >= 0 ? p.left(comma) : p;
            p = comma >= 0 ? p.mid(comma + 1) : QString();
            if (!name.isEmpty())
                current = current->findChild<QObject*>(name);
        }
    }
    r.component = current;
    return r;
}

bool ActOnControl(QObject* component, bool state)
{
    if (!component || component->property(kNoRemoteProperty).toBool())
        return false;
    if (auto* action = qobject_cast<QAction*>(component)) {
        if (!action->isEnabled())
            return false;
        if (action->isCheckable())
            action->setChecked(state);
        else
            action->trigger();
        return true;
    }
    if (auto* check = qobject_cast<QCheckBox*>(component)) {
        check->setChecked(state);
        return true;
    }
    if (auto* radio = qobject_cast<QRadioButton*>(component)) {
        radio->setChecked(true);
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(component)) {
        if (!button->isEnabled())
            return false;
        button->click();
        return true;
    }
    if (auto* page = qobject_cast<QWidget*>(component)) {
        // A tab page sits in the tab widget's stack.
        for (QObject* p = page->parent(); p; p = p->parent()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
                const int index = tabs->indexOf(page);
                if (index < 0)
                    return false;
                tabs->setCurrentIndex(index);
                return true;
            }
            if (!qobject_cast<QStackedWidget*>(p))
                break;
        }
    }
    return false;
}
