#pragma once
// Logging of the foundation helpers: one line with time stamp through the
// program's logger.
#include <QString>

void FoundationLog(const QString& Text, int Category = -1);
