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
QByteArray TextExpanderFileOf(ContainerNode* folder, QStringList* kept = nullptr,
                              const std::function<bool()>& cancelled = {});
// Written whole, then renamed over the target; false without an error when
// cancelled.
bool ExportTextExpanderFile(ContainerNode* folder, const QString& fileName, QString* error,
                            QStringList* kept = nullptr, const std::function<bool()>& cancelled = {});
