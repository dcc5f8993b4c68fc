#pragma once
// Shared small types of the phrase tree.

#include <QtGlobal>

class DataNode;
class TriggerNode;
class TextNode;
class Phrase;
class Variable;
class Separator;
class Snippet;
class ContainerNode;
class Folder;
class SnippetGroup;
class FileNode;
class PhraseFile;
class SpecialPhraseFile;
class PhraseRoot;
class AccessLists;

// Node data type: 0 abstract, 1 main file, 2 file, 3 folder, 4 phrase,
// 5 variable, 6 separator, 7 special file, 8 TextExpander group,
// 9 TextExpander snippet.
using NodeTypeId = quint8;
namespace NodeType {
constexpr NodeTypeId None = 0, MainFile = 1, File = 2, Folder = 3, Phrase = 4,
                       Variable = 5, Separator = 6, Extended = 7, TEGroup = 8, TEData = 9;
}

inline bool IsContainerType(NodeTypeId t) { return t == 1 || t == 2 || t == 3 || t == 7 || t == 8; }
inline bool IsFileType(NodeTypeId t) { return t == 1 || t == 2 || t == 7; }
inline bool IsPhraseLikeType(NodeTypeId t) { return t == 4 || t == 5 || t == 9; }
inline bool IsTriggerType(NodeTypeId t) { return t != 0 && t != 6; }

using AutotextCharsMode = quint8; // 0..12
using TimingKind = quint8;        // 0..1
using PasteMethod = qint8;          // -1..1: 0 clipboard, 1 typing
using PhraseViewMode = qint8;     // -1..5
using FileLocationKind = quint8;       // 0 local, 1 server, 2 URL, 3 FTP, 4 SQL, 5 Dropbox
using BlockReasonCode = quint8;       // 0..15
using ExShortcut = quint16;       // hotkey word
using RgbColor = quint32;

constexpr RgbColor clMenuColor = 0xFF000004u;     // system colour 4: no own colour
constexpr RgbColor clGrayTextColor = 0xFF000011u; // system colour 17

enum RightsUpdateResult { ruOK = 0, ruBadRD, ruBadWD, ruBadRG, ruBadWG, ruBadRU, ruBadWU, ruInternalError };

enum AddPosition { amAdd, amInsert };

using SortDirection = quint8; // 0 ascending, 1 descending
using SortBy = quint8;     // 0 description, 1 autotext, 2 text
using SortMethod = quint8;      // 0 alphabetical, 1 by length

using ExtendedType = quint8;     // 0 clipboard, 1 last used, 2 autocorrect, 3 last sentence
