#pragma once
// The phrase files the benchmarks load: a file at `path` filled by `fill` in
// one bulk change and written by the store's own writer.
#include "store/FileNode.h"
#include "store/PhraseRoot.h"

#include <QString>
#include <cstdio>
#include <functional>

inline void WriteBenchPhraseFile(const QString& path, const std::function<void(FileNode*)>& fill)
{
    PhraseRoot main(QStringLiteral("bench"), QString(), QString());
    auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("bench"), QString(), false));
    f->SetLocationText(0, path);
    main.BeginUpdate();
    fill(f);
    main.EndUpdate();
    f->SetModified(true);
    if (!f->AcceptChanges(false, false)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}
