#pragma once
// What the remote-file tests share: a phrase added to a folder with its
// description as its text.
#include "store/QuvFolder.h"
#include "store/QuvPhrase.h"

inline void addPhrase(TCustomQuvFolder* f, const QString& desc)
{
    static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, desc, QString(), true))
        ->SetData(desc, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
}
