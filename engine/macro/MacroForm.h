#pragma once
// The fill-in form as data: how the option text of each form command
// becomes a field, which fields share one control, and the value a field
// yields from the state of its control. The window (macrodialogs/) builds
// its controls from this and reads the values back through it, so the rules
// are tested without widgets.
#include "engine/macro/MacroHost.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace macro {

// What a field is (the form command's type; -single turns 3 into 2).
enum FormFieldType : int {
    FieldText = 0,
    FieldSeparator = 1,
    FieldLine = 2,
    FieldMemo = 3,
    FieldCheck = 4,
    FieldRadio = 5,
    FieldCombo = 6,
};

struct FormField {
    int type = FieldText;
    QString caption;     // "-text", with the required marker
    QString defaultText; // "-def", untrimmed
    QString vals;        // "-vals" (a link label: its "-link" target)
    QStringList items;   // "-items" split at "|", in written order
    QString hint;
    QString link;
    int width = -1;
    int height = -1;
    int maxChars = -1; // -1 no limit
    bool required = false;
    bool hidden = false;
    bool readOnly = false;
    // Index of the earlier field whose control this one shares, or -1.
    int sharedWith = -1;
};

struct FormSpec {
    QString caption;
    int clientWidth = -1; // -1: unchanged
    QList<FormField> fields;
    bool hasHidden() const;
};

// The state of one control, as the window reads it.
struct FormFieldState {
    QString text;
    bool checked = false;
    int index = -1;
};

// Parses one field's option text (the words of the form commands, values
// may be put in single quotes to hold option-like text).
FormField ParseFormField(int type, const QString& options);
// The whole form; translate gives the default caption (1690) and the
// required marker (1691).
FormSpec BuildFormSpec(const QList<MacroFormControl>& controls, const std::function<QString(int)>& translate);
// The letters and digits of a caption, digits before the first letter
// moved to the end; fields of one type with equal names share a control.
QString MakeControlName(const QString& caption);
QString FormFieldValue(const FormField& field, const FormFieldState& state);
// A required field that its control's state leaves empty.
bool FormFieldMissing(const FormField& field, const FormFieldState& state);

} // namespace macro
