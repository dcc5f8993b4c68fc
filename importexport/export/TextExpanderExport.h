#pragma once
// A folder's phrases as one TextExpander group in a property-list file that
// TextExpander (and the program's own import) reads.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class ContainerNode;

// The file's bytes. Macros TextExpander has no form for stay in the texts
// as they are; they are listed in *kept.
// `cancelled` is polled before each phrase: true stops, and the result is
// empty.
// The file holds the folder's own phrases with an autotext, as plain text;
// *notWritten (when given) gets a line for each sub-folder, each phrase
// without an autotext and each phrase whose formatting is dropped.
QByteArray TextExpanderFileOf(ContainerNode* folder, QStringList* kept = nullptr,
                              const std::function<bool()>& cancelled = {}, QStringList* notWritten = nullptr);
// Written whole, then renamed over the target; false without an error when
// cancelled.
bool ExportTextExpanderFile(ContainerNode* folder, const QString& fileName, QString* error,
                            QStringList* kept = nullptr, const std::function<bool()>& cancelled = {},
                            QStringList* notWritten = nullptr);
