#pragma once
// Translated texts of the main window by number. Backed by the language file
// (lang/english.lng next to the program, or in the source tree while
// developing); "%appname%" becomes the application title and "#13" a line
// break. An unknown number gives an empty text.
#include <QString>

QString MwText(int id);
// The language file found beside the program (or in the source tree); empty when none.
QString MwLanguageFile();
// Loads a language file in place of the default one (tests, other languages).
bool MwLoadLanguageFile(const QString& fileName);
// The application title ("prglabel.txt" or "Kestrova").
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);
// Title from "prglabel.txt" in a folder: its first line, "Kestrova" when the file is missing.
QString ReadProgramLabel(const QString& exeFolder);
