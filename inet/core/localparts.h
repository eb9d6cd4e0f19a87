#pragma once
// What the operations of both protocols do the same way with local files and the
// caller's buffers: errno as the library's error, the part file a download goes to
// before it takes the target's name, the local file of an upload, a size split in two
// halves and a path copied out.
#include "inet/wininettypes.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace skwinet {

// A path or name of a caller into out; false (ERROR_INVALID_PARAMETER) for none, for an
// empty one unless allowEmpty, and for one holding CR or LF. FTP sends them in command
// lines, where a line end would end the command early and let the rest run as one of its
// own (RFC 959 section 4.1.3); SFTP sends counted strings, and refuses them alike, as a
// name with a line end is a fault in a caller's text rather than a file anyone meant.
bool CleanArgument(const char* text, std::string& out, bool allowEmpty = false);
DWORD ErrnoToError(int e);
// A new file beside local ("local.part-xxxxxxxx"), opened for writing; -1 with errno set.
int MakePartFile(const std::string& local, std::string& part);
// A random ".part-xxxxxxxx" for a name of the server's.
std::string PartSuffix();
// The part takes the target's name (failing when one exists, where asked); false with
// error set, the part then removed. A download whose part is whole ends here.
bool ReplaceWithPart(const std::string& part, const std::string& local, bool failIfExists,
                     DWORD& error);
// The regular file an upload sends, opened before anything is sent; -1 with the last
// error set.
int OpenUploadSource(const std::string& local, struct stat& st);
// FtpGetFileSize's answer for a size (-1: unknown, the last error then set).
DWORD SplitSize(int64_t size, DWORD* sizeHigh);
// FtpGetCurrentDirectoryA's copy of path into the caller's buffer.
BOOL CopyPathOut(const std::string& path, char* directory, DWORD* length);

} // namespace skwinet
