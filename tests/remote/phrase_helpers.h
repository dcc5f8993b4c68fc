#pragma once
// What the remote-file tests share: a phrase added to a folder with its
// description as its text.
#include "store/ContainerNode.h"
#include "store/Phrase.h"

inline void addPhrase(ContainerNode* f, const QString& desc)
{
    static_cast<Phrase*>(f->Add(NodeType::Phrase, desc, QString(), true))
        ->SetData(desc, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
}
