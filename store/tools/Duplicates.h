#pragma once
// Duplicate phrases: the quick search among siblings (FindDuplicates) and the
// optimisation of a folder (OptimizeFolder), which removes every phrase that
// has an earlier copy in a wider scope. Both keep the first of several equal
// phrases and may carry the autotexts of the removed ones over to it.
//
// A phrase without a copy is left as it is, its autotext list included; the
// phrase kept takes each entry of its copies once. What the user may not read
// (a phrase its lists hide, everything in a folder they hide) is neither
// searched nor taken as a copy.
//
// Equal phrases are found by a hash of their content and options, so a
// search costs about one pass over the phrases whatever their number.

#include "store/tools/BatchTools.h"

#include <QString>

#include <memory>

class TriggerNode;
class Phrase;

namespace batchtools {

// True when both are phrases outside the special files with the same plain,
// rich and HTML text, no picture or embedded document, the same hotkey and
// the same options.
bool SamePhrase(Phrase* a, Phrase* b);
// A hash that equal phrases share.
size_t PhraseKey(Phrase* p);
// False for items that never count as duplicates (no phrase, or in a special file).
bool CanBeDuplicate(DataNode* d);

// The "|"-list `a` followed by each entry of `b` it does not hold yet;
// `added` receives how many entries were appended.
QString MergePipeList(const QString& a, const QString& b, int* added = nullptr);
// Removes repeated entries of the phrase's autotext list (the first stays);
// the number removed, or -1 when the phrase may not be changed.
int CleanAutotextList(TriggerNode* phrase);

// The quick search: in the folder (and with `includeSubfolders` in every
// folder below it) each phrase removes its later equal siblings; their
// autotexts are carried over to it. One unit per folder.
std::unique_ptr<BatchJob> MakeFindDuplicatesJob(ContainerNode* folder, bool includeSubfolders);

struct OptimizeOptions {
    DataNode* exclude = nullptr; // an item not searched for copies
    bool mergeAutotexts = true;        // carry the removed phrases' autotexts to the copy that stays
    bool local = false;                // look for copies only among the folder's own items
    bool recursive = true;             // optimise the sub-folders too
    ContainerNode* scope = nullptr; // where earlier copies are looked for (none: all phrase files)
};

// The optimisation: every phrase of the folder that has an earlier copy in
// the scope is deleted, so of equal phrases the first in the tree stays. A
// folder the optimisation emptied is deleted too; a folder that was empty
// before stays. One unit per item.
std::unique_ptr<BatchJob> MakeOptimizeJob(ContainerNode* folder, const OptimizeOptions& options);
// The same, run to the end at once (what an import calls on the folder it filled).
Report OptimizeFolder(ContainerNode* folder, const OptimizeOptions& options,
                      IBatchProgress* progress = nullptr);

} // namespace batchtools
