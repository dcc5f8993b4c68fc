#pragma once
// Fixed passwords and keys of the file formats, kept in one place. They are
// format constants that make files readable by every copy of the program,
// not protection of the user's data; a setting may replace a value (for
// example for a private build), the defaults are the format's own.

#include <QString>

struct FileFormatKeys {
    // Password of the members of every phrase-file container, also used as
    // the key of the old stored form of file passwords.
    QString ContainerPassword = QStringLiteral("=84Rqwez]kolpsvh&3");
    // Rounds of PBKDF2-HMAC-SHA256 for new file-password verifiers.
    int PasswordIterations = 100000;
    // Password of the members of node packages (the clipboard package of
    // copied nodes and exported packages), so that every running copy of the
    // program reads what another one copied.
    QString PackagePassword = QStringLiteral("%19Tkwra{jomhcsf+8");
};

// The values of the store's context (store/StoreContext.h); the main
// thread reads and writes them.
FileFormatKeys& FormatKeys();
