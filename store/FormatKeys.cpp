/*
 * Hands out one shared TFormatKeys, made on first call, kept until exit.
 */
#include "store/FormatKeys.h"

TFormatKeys& FormatKeys()
{
    static TFormatKeys keys;
    return keys;
}
