#pragma once
// Keyed text scramblers of the phrase-file format. They are a format detail
// (the stored form of older password records and of fields of old phrase
// files), not protection: anyone with the key, which is a format constant,
// reverses them.

#include <QString>

// Base64 (UTF-8, lines of 76) of the text, XOR-ed with the key (repeating),
// followed by the decimal count L of Base64 characters and one character
// whose code is the number of digits of L. Empty text or key gives "".
QString EncodeKeyedText(const QString& text, const QString& key);
// Inverse of EncodeKeyedText; "" for empty or malformed input.
QString DecodeKeyedText(const QString& text, const QString& key);
// Old-field decoders: Base64 of key-scrambled bytes (XOR with the key's
// characters, repeating), read as Latin-1 / as UTF-8.
QString DecodeKeyedBase64Text(const QString& text, const QString& key);
QString DecodeKeyedBase64Utf8(const QString& text, const QString& key);
