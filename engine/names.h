#pragma once
// Names are bytes: a file name goes to the server and to the file system with the bytes
// it came with. Only what is shown passes through text.
#include <QString>
#include <string>

// The name as shown: UTF-8 decoded, each byte that is not UTF-8 a replacement mark.
QString ShownName(const std::string& bytes);

// A name lower-cased for the server as the lower-case setting asks: the letters of
// valid UTF-8 text; a name that is not UTF-8 gets its ASCII letters lower-cased and
// keeps every other byte.
std::string LowerCaseName(const std::string& name);
