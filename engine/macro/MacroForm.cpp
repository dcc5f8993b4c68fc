/*
 * Turns the option text of each fill-in form command into a FormField, assembles the fields of one
 * form, and maps the state of a control back to its field's value or missing check.
 * scanFormOptions splits an option string into the values of the known option words.
 * ParseFormField turns those values into field settings. BuildFormSpec runs ParseFormField for
 * every control, takes the form's caption and width from entries of negative type, and links
 * fields that share a control by name. FormFieldValue and FormFieldMissing need only a field and
 * the state the window reads, so they can be called in any order once the spec is built.
 */
#include "engine/macro/MacroForm.h"

namespace macro {

namespace {

// Each word begins with a space, so an option is recognised only at the start of the text or after
// a space, in any letter case. A word's index here is the index its value and flag take in the
// arrays of scanFormOptions and ParseFormField.
const char* const kFormWords[] = {" -text",     " -def",    " -vals",   " -items",    " -width",
                                  " -height",   " -required", " -single", " -hidden", " -readonly",
                                  " -maxchars", " -hint",   " -link"};
constexpr int kWordCount = int(std::size(kFormWords));

// Scans from the end; a value in single quotes may hold option words, and
// two quotes in a row are one literal quote.
void scanFormOptions(const QString& params, QString (&values)[kWordCount], bool (&found)[kWordCount])
{
    // The added space lets an option at the very start of params match its word, which begins with
    // a space.
    QString text = QLatin1Char(' ') + params;
    // pending holds the index of a closing quote whose opening quote has not been found yet, or
    // -1.
    int pending = -1;
    for (int i = text.size() - 1; i >= 0; --i) {
        if (text.at(i) == QLatin1Char('\'')) {
            if (pending < 0) {
                pending = i;
            } else if (i == pending - 1) {
                text.remove(pending, 1);
                pending = -1;
            }
            continue;
        }
        for (int w = 0; w < kWordCount; ++w) {
            const QLatin1String word(kFormWords[w]);
            if (QStringView(text).mid(i, word.size()).compare(word, Qt::CaseInsensitive) != 0)
                continue;
            // With a quote pending, the word counts only if a quote sits one character past it
            // (after the separator) and that quote is not the pending one. Otherwise the word lies
            // inside the quoted value. In " -text 'a -def b'", " -def" is followed by " b" and is
            // skipped, so " -text" takes "a -def b" with both quotes removed.
            if (pending >= 0) {
                const int open = i + int(word.size()) + 1;
                if (open >= text.size() || text.at(open) != QLatin1Char('\'') || open == pending)
                    continue;
                // The closing quote lies after open, so removing it first keeps open's index
                // valid.
                text.remove(pending, 1);
                text.remove(open, 1);
                pending = -1;
            }
            // The value skips the one separator character and runs to the end of the remaining
            // text. Truncating at i hides it from words found further left.
            values[w] = text.mid(i + word.size() + 1);
            found[w] = true;
            text.truncate(i);
            break;
        }
    }
}

int readInt(const QString& text, int fallback)
{
    bool ok = false;
    int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// Empty parts are dropped, so "a||b" gives two entries and an empty string gives none.
QStringList splitPipes(const QString& s) { return s.split(QLatin1Char('|'), Qt::SkipEmptyParts); }

} // namespace

bool FormSpec::hasHidden() const
{
    // Only line and memo fields count; -hidden on any other type is ignored here.
    for (const FormField& f : fields)
        if (f.hidden && (f.type == FieldLine || f.type == FieldMemo))
            return true;
    return false;
}

FormField ParseFormField(int type, const QString& options)
{
    QString v[kWordCount];
    bool has[kWordCount] = {};
    scanFormOptions(options, v, has);
    FormField f;
    f.type = type;
    f.caption = v[0].trimmed().left(256);
    f.defaultText = v[1];
    f.vals = v[2];
    f.items = splitPipes(v[3]);
    // width, height and maxChars stay -1 when the option is absent or its value is not an integer.
    f.width = has[4] ? readInt(v[4], -1) : -1;
    f.height = has[5] ? readInt(v[5], -1) : -1;
    // These flags count by presence alone, and any text after them is ignored. -single only turns
    // a memo into a line.
    f.required = has[6];
    if (has[7] && type == FieldMemo)
        f.type = FieldLine;
    f.hidden = has[8];
    f.readOnly = has[9];
    f.maxChars = has[10] ? readInt(v[10], -1) : -1;
    f.hint = v[11].trimmed();
    f.link = v[12].trimmed();
    return f;
}

QString MakeControlName(const QString& caption)
{
    // Digits before the first letter go to the end: "1. Name 2" gives "Name2" plus "1", which is
    // "Name21". A caption of digits only keeps them as its name, and one without letters or digits
    // gives an empty name.
    QString letters, leadingDigits;
    for (QChar c : caption) {
        if (!c.isLetterOrNumber())
            continue;
        if (letters.isEmpty() && c.isDigit())
            leadingDigits += c;
        else
            letters += c;
    }
    return letters + leadingDigits;
}

FormSpec BuildFormSpec(const QList<MacroFormControl>& controls, const std::function<QString(int)>& translate)
{
    FormSpec spec;
    spec.caption = translate(1690);
    QStringList names;
    for (const MacroFormControl& c : controls) {
        // Settings entries add no field, so names and spec.fields keep the same indices. Their
        // width applies only above 249: 250 is taken, while 249 or a missing -width leaves
        // clientWidth at -1.
        if (c.type < 0) {
            FormField settings = ParseFormField(FieldText, c.options);
            spec.caption = settings.caption.isEmpty() ? translate(1690) : settings.caption;
            if (settings.width > 249)
                spec.clientWidth = settings.width;
            continue;
        }
        FormField f = ParseFormField(c.type, c.options);
        // The marker is added before the name is made, so the name also holds the marker's letters
        // and digits.
        if (f.required)
            f.caption += QLatin1Char(' ') + translate(1691);
        if (f.type == FieldText && !f.link.isEmpty())
            f.vals = f.link;
        const QString name = MakeControlName(f.caption);
        // Fields of one type and name share one control. Each control has
        // its own internal identity otherwise, so equal captions of other
        // kinds and captions of digits only are ordinary fields.
        if (f.type >= FieldLine && !name.isEmpty()) {
            for (int i = 0; i < spec.fields.size(); ++i) {
                const FormField& e = spec.fields[i];
                // Only fields with sharedWith -1 are matched, so every sharing field points at the
                // first field of its group. Three combos named "Name" at 0, 1 and 2 get -1, 0 and
                // 0. The type compared is the one after -single.
                if (e.sharedWith < 0 && e.type == f.type && names[i].compare(name, Qt::CaseInsensitive) == 0) {
                    f.sharedWith = i;
                    break;
                }
            }
        }
        names << name;
        spec.fields << f;
    }
    return spec;
}

QString FormFieldValue(const FormField& field, const FormFieldState& state)
{
    const QStringList v = splitPipes(field.vals);
    const int n = int(v.size());
    switch (field.type) {
    case FieldLine:
    case FieldMemo:
        return state.text;
    case FieldCheck:
        // With no values, a check gives yes or no, and one value is given only when checked. With
        // more values, checked gives the second-to-last and unchecked the last: "on|off" gives on
        // or off, and "a|b|c" gives b or c.
        if (n == 0)
            return state.checked ? QStringLiteral("yes") : QStringLiteral("no");
        if (n == 1)
            return state.checked ? v[0] : QString();
        return state.checked ? v[n - 2] : v[n - 1];
    case FieldRadio:
        // A radio whose index falls outside the values gives an empty string, while a combo falls
        // back to its typed text.
        return state.index >= 0 && state.index < n ? v[state.index] : QString();
    case FieldCombo:
        return state.index >= 0 && state.index < n ? v[state.index] : state.text;
    default:
        return QString();
    }
}

bool FormFieldMissing(const FormField& field, const FormFieldState& state)
{
    if (!field.required)
        return false;
    switch (field.type) {
    case FieldLine:
    case FieldMemo:
    // A combo counts as missing by its text, not its index. Text, separator and radio fields are
    // never missing.
    case FieldCombo:
        return state.text.isEmpty();
    case FieldCheck:
        return !state.checked;
    default:
        return false;
    }
}

} // namespace macro
