#pragma once
// Translated texts of the main window by number: a thin view over the
// translator (foundation/Translator.h). On the main thread with a language
// loaded the translator's text counts; otherwise the shipped language file's,
// with "%appname%" as the application title and "#13" a line break. An
// unknown number gives an empty text.
#include <QString>

QString MwText(int id);
// The application title ("prglabel.txt" or "Kestrova"): the translator's ProgramTitle().
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);
