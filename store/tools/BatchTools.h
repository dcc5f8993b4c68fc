#pragma once
// Tools that change many items of the phrase tree at once: search and
// replace, adding and removing text, changing case, trimming, and deleting
// phrases by the length of a field. No widgets: what the tools ask the user
// comes in as parameters, and progress and cancelling go through IBatchProgress.
//
// A tool is a BatchJob: the items it treats are listed when it is made, and
// it runs them in slices (RunSlice), so a window can keep its event loop
// going between slices and offer Cancel. A cancel keeps the changes made so
// far and the report says how far the job came.
//
// Every change checks the item's and its parent's rights first; an item the
// user may not change (or delete) is left alone and counted as skipped.
// What the user may not read is not listed at all: neither treated, nor
// counted, nor named.

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class DataNode;
class ContainerNode;
class PhraseRoot;

namespace batchtools {

// The field a tool works on.
enum class Field { Description = 0, Text = 1, Autotext = 2 };

// What a finished (or cancelled) job did.
struct Report {
    int total = 0;     // units the job had listed
    int done = 0;      // units it treated
    int changed = 0;   // items whose field changed
    int deleted = 0;   // items deleted (phrases, for the duplicate tools)
    int deletedFolders = 0; // folders the optimisation emptied and deleted
    int skipped = 0;   // items left alone because the user may not change or delete them,
                       // or (text tools) because they are formatted
    int formatted = 0; // of those, formatted phrases whose text a text tool would have changed
    int replacements = 0;    // occurrences replaced (search and replace)
    int mergedAutotexts = 0; // autotext entries deleted copies handed to the phrase kept (duplicates)
    int withoutAutotext = 0; // items left because they have no autotext to insert into
    bool cancelled = false;
};

// Progress of a running job, told after each unit.
class IBatchProgress {
public:
    virtual ~IBatchProgress() = default;
    virtual void Start(int total) { (void)total; }
    // After each unit; false asks the job to stop (what was done stays).
    virtual bool Step(int done, int total) = 0;
};

// The rights the tools check before they touch an item.
// Change: the item (and so the folder holding it) may be changed and its file
// is neither loading, saving nor being cleared.
bool MayChange(DataNode* item);
// Delete: change rights on the item and its parent; a folder also needs every
// item below it movable and no "never delete" mark; phrase files are never
// deleted by the tools.
bool MayDelete(DataNode* item);

// A job over a list of units, run in slices.
class BatchJob {
public:
    using Treat = std::function<void(int index, Report& report)>;
    BatchJob(int units, Treat treat, PhraseRoot* main);
    virtual ~BatchJob() = default;
    BatchJob(const BatchJob&) = delete;
    BatchJob& operator=(const BatchJob&) = delete;

    // Treats up to `count` units, and with a `budgetMs` above 0 no more once
    // that many milliseconds went by; true while units are left and no
    // cancel came.
    virtual bool RunSlice(int count, IBatchProgress* progress, int budgetMs = 0);
    // Runs to the end (or to a cancel).
    const Report& Run(IBatchProgress* progress = nullptr);
    virtual bool Finished() const { return m_report.cancelled || m_next >= m_report.total; }
    const Report& Result() const { return m_report; }
    // Runs at the end of every slice, inside its bulk change: what the units
    // left to do together is done there, so the store is whole between slices.
    std::function<void(Report& report)> SliceEnd;

protected:
    Treat m_treat;
    PhraseRoot* m_main = nullptr;
    int m_next = 0;
    bool m_started = false;
    Report m_report;
};

// Several jobs one after another, each made when its turn comes (so it sees
// what the earlier ones left) and run in the slices of the sequence, so a
// cancel stops it between any two units. Each job's units are told to the
// progress as their own (Start for each job); the report adds them up.
using JobMaker = std::function<std::unique_ptr<BatchJob>()>;
std::unique_ptr<BatchJob> MakeSequenceJob(std::vector<JobMaker> makers, PhraseRoot* main);

// The items a tool walks for a selection, in order and each once: a selected
// folder, or any folder when `recurse` is set, has its children walked and is
// then listed itself (unless `withFolders` is false); a folder that is not
// walked is listed as an item. Separators are never listed.
QList<DataNode*> CollectItems(const QList<DataNode*>& selection, bool recurse,
                                    bool withFolders);

// --- text tools

// The text operations of the batch tools.
enum class TextOp {
    Upper,        // whole text to upper case
    Lower,
    FirstUpper,   // first character only
    FirstLower,
    TrimLeft,     // blanks and control characters
    TrimRight,
    InsertBefore, // `text` before the field
    InsertAfter,  // `text` after it
    DeleteFirst,  // the first `count` characters
    DeleteLast,   // the last `count` characters (none when the field is shorter)
    Clear,
    Replace,      // every `find` by `text`
};

struct TextParams {
    TextOp op = TextOp::Upper;
    Field field = Field::Description;
    QString text;   // inserted or replacing text
    QString find;   // searched text (Replace)
    int count = 0;  // characters (DeleteFirst, DeleteLast)
    bool caseSensitive = false; // Replace
    bool wholeWord = false;     // Replace: only where no letter, digit or "_" touches the match
};

// The new value of one field text; `replacements` counts the replaced occurrences.
QString ApplyTextOp(const TextParams& params, const QString& value, int* replacements = nullptr);
// Replaces every occurrence of `find` in `value`; `count` receives how many.
QString ReplaceText(const QString& value, const QString& find, const QString& by, bool caseSensitive,
                    bool wholeWord, int* count = nullptr);

// True for a phrase whose text the tools change: shown as plain text, or
// holding nothing but plain text whatever its stored view mode says.
bool IsPlainPhrase(DataNode* item);

// Applies the operation to the field of every item the selection gives.
// The plain text is changed only in plain phrases (a formatted phrase it
// would change is counted as skipped and formatted); Clear and the deletes of
// characters leave the folders themselves alone; inserting into the
// autotexts changes only the autotexts there are (an item without one is
// left and counted in `withoutAutotext`).
std::unique_ptr<BatchJob> MakeTextJob(const QList<DataNode*>& selection, bool recurse,
                                      const TextParams& params);

// Every phrase the selection gives keeps its plain text as its only content
// and is shown as plain text (formatting, pictures and documents go).
// Counted as changed: the phrases that lost formatting.
std::unique_ptr<BatchJob> MakeRemoveFormattingJob(const QList<DataNode*>& selection, bool recurse);

// --- generating a field from another one

struct GenerateParams {
    Field target = Field::Autotext;
    Field source = Field::Description;
    int first = 128;      // characters taken from the start (of each word, or of the whole text)
    bool eachWord = true; // take `first` from each word rather than from the whole text
    int last = 0;         // characters taken from the end of the source
    bool append = false;  // append to the current value instead of replacing it
};

// True when the parameters can generate anything: a source other than the
// target and at least one character to take.
bool GenerateParamsValid(const GenerateParams& params);
// The new value of the target field from `source` and its `current` value.
// An empty source leaves the current value. Appending to the autotexts
// appends to each entry; an item without autotext gets the generated text.
QString GenerateFieldValue(const GenerateParams& params, const QString& source, const QString& current);
// Generates the target field of every item the selection gives (walked as
// CollectItems does); the plain text only of plain phrases.
std::unique_ptr<BatchJob> MakeGenerateJob(const QList<DataNode*>& selection, bool recurse,
                                          const GenerateParams& params);

// Sets the leading and trailing text additions of every folder of the
// selection (other items are left alone).
std::unique_ptr<BatchJob> MakeTextAdditionsJob(const QList<DataNode*>& selection, const QString& left,
                                               const QString& right);

// --- deleting phrases by length

enum class LengthTest {
    ShorterThan, // the field (or one autotext) shorter than `min`; with the autotexts also
                 // a phrase without autotext
    LongerThan,  // the field (or one autotext) longer than `max`
    Between,     // the field (or one autotext) from `min` to `max`; with the autotexts a
                 // phrase without autotext when `min` is 0 or less
};

struct LengthParams {
    LengthTest test = LengthTest::ShorterThan;
    Field field = Field::Description;
    int min = 0;
    int max = 0;
};

// True when the phrase goes by the test (only plain phrases for the text field).
bool PhraseFailsLength(DataNode* item, const LengthParams& params);
// Deletes the phrases of the selection (walked as CollectItems does) that the test names.
std::unique_ptr<BatchJob> MakeDeleteByLengthJob(const QList<DataNode*>& selection, bool recurse,
                                                const LengthParams& params);

} // namespace batchtools
