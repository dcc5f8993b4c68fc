#pragma once
// A folder's phrases as one TextExpander group in a property-list file that
// TextExpander (and the program's own import) reads.
#include <QByteArray>
#include <QString>
#include <QStringList>

class TCustomQuvFolder;

// The file's bytes. Macros TextExpander has no form for stay in the texts
// as they are; they are listed in *kept.
QByteArray TextExpanderFileOf(TCustomQuvFolder* folder, QStringList* kept = nullptr);
// Written whole, then renamed over the target.
bool ExportTextExpanderFile(TCustomQuvFolder* folder, const QString& fileName, QString* error,
                            QStringList* kept = nullptr);
