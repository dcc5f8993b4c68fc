/*
 * Hands the text to the program logger with a time stamp and a category.
 */
#include "foundation/FoundationLog.h"

#include "foundation/Logger.h"

void FoundationLog(const QString& Text, int Category)
{
    AppLogger().Add(Text, true, Category);
}
