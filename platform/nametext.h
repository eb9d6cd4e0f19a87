#pragma once
// Names and paths are bytes, on the local disk and on a server: a Linux folder can hold
// "caf\xE9.txt", and so can a server's listing. Where the windows keep a name or a path
// in a QString (tree keys, path labels, the rows of a walk), that QString carries the
// bytes whole: valid UTF-8 as its characters, and each byte that is not part of valid
// UTF-8 as the lone surrogate U+DC00 + byte (the escape of PEP 383). No decoded text
// holds a lone surrogate, so the bytes come back exactly, and a valid UTF-8 name gives
// the same QString as QString::fromUtf8.
#include <QString>

#include <string>
#include <string_view>

// The bytes as a QString that gives them back whole.
QString NameText(std::string_view bytes);
// The bytes a QString of NameText stands for; any other QString as UTF-8.
std::string NameBytes(const QString& text);
// The text to show for such a QString: each escaped byte as a replacement mark.
QString ShownName(const QString& text);
