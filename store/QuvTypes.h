#pragma once
// Shared small types of the phrase tree.

#include <QtGlobal>

class TCustomQuvData;
class TQuvData;
class TCustomQuvPhrase;
class TQuvPhrase;
class TQuvVariable;
class TQuvSeparator;
class TTEData;
class TCustomQuvFolder;
class TQuvFolder;
class TTEGroup;
class TCustomQuvFile;
class TQuvFile;
class TExtendedFile;
class TQuvMainFile;
class TQuvPermissions;

// Node data type: 0 abstract, 1 main file, 2 file, 3 folder, 4 phrase,
// 5 variable, 6 separator, 7 special file, 8 TextExpander group,
// 9 TextExpander snippet.
using TQuvDataType = quint8;
namespace QuvDataType {
constexpr TQuvDataType None = 0, MainFile = 1, File = 2, Folder = 3, Phrase = 4,
                       Variable = 5, Separator = 6, Extended = 7, TEGroup = 8, TEData = 9;
}

inline bool IsContainerType(TQuvDataType t) { return t == 1 || t == 2 || t == 3 || t == 7 || t == 8; }
inline bool IsFileType(TQuvDataType t) { return t == 1 || t == 2 || t == 7; }
inline bool IsPhraseLikeType(TQuvDataType t) { return t == 4 || t == 5 || t == 9; }
inline bool IsQuvDataType(TQuvDataType t) { return t != 0 && t != 6; }

using TAutotextCharsMode = quint8; // 0..12
using TTimingType = quint8;        // 0..1
using TPasteType = qint8;          // -1..1: 0 clipboard, 1 typing
using TPhraseViewMode = qint8;     // -1..5
using TQuvFileType = quint8;       // 0 local, 1 server, 2 URL, 3 FTP, 4 SQL, 5 Dropbox
using TBlockReason = quint8;       // 0..15
using TExShortcut = quint16;       // hotkey word
using TColor = quint32;

constexpr TColor clMenuColor = 0xFF000004u;     // system colour 4: no own colour
constexpr TColor clGrayTextColor = 0xFF000011u; // system colour 17

enum TRightsUpdateResult { ruOK = 0, ruBadRD, ruBadWD, ruBadRG, ruBadWG, ruBadRU, ruBadWU, ruInternalError };

enum TAddMode { amAdd, amInsert };

using TQuvSortDirection = quint8; // 0 ascending, 1 descending
using TQuvSortField = quint8;     // 0 description, 1 autotext, 2 text
using TQuvSortMode = quint8;      // 0 alphabetical, 1 by length

using TExtendedType = quint8;     // 0 clipboard, 1 last used, 2 autocorrect, 3 last sentence
