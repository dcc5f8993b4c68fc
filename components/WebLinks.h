#pragma once
// Links in text from outside the program (a form's link label, a phrase's
// formatted text): only addresses a browser or mail program opens, http,
// https and mailto, go to the desktop; nothing else is opened or run.
#include <QString>
#include <QUrl>

bool IsWebLink(const QUrl& url);
// Opens the link when it is one; false, and nothing done, otherwise.
bool OpenWebLink(const QUrl& url);
// A link as a label's text holds it (a bare "example.com" reads as http).
bool OpenWebLink(const QString& link);
