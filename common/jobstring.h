#pragma once
// The job string that the client hands to the transfer engine on its command line:
// the fields joined by a single "*" with no quoting or escaping, so no field may hold
// a "*". Fields 1 to 11 are always present, then one bare file name per field.
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* JobProgramWord = "SkerrowFTP";
constexpr char JobSeparator = '*';
constexpr int JobLeadingFields = 11;
constexpr int JobUpload = 1;
constexpr int JobDownload = -1;
// The one settings-file key the engine writes back: the last replace answer of its run.
constexpr const char* JobHandBackSection = "Transfer";
constexpr const char* JobHandBackKey = "Transfer.Exe Last Overwrite Choice";
// An upload is written to its name with this suffix and takes its name once whole.
constexpr const char* UploadPartSuffix = ".skwpart";
// The environment variable that names the client's file for the source paths of the
// files that arrived whole (engine/arrivals.h).
constexpr const char* JobArrivalsVariable = "SKW_ARRIVED_FILE";
// Set to "1" for the jobs of a folder transfer, one job per folder: the engine's replace
// question then offers "Yes To All" and "Cancel" also for a folder of one file, since
// both answers reach the folders that follow.
constexpr const char* JobFolderTransferVariable = "SKW_FOLDER_TRANSFER";

// How a flag field (6, 8 or 9) is written: the classic number form (" 0", "-1"), or
// the bare digit "0" that the folder transfers write for their fixed and forced
// zeros. A bare field with a non-zero value is written in the classic form.
enum class FlagForm { Classic, BareZero };

struct TransferJob
{
    std::string programWord = JobProgramWord;
    std::string server;
    std::string userId;
    std::string password; // readable only in memory; protected in the string
    int64_t totalBytes = 0;
    int lowerCase = 0;
    int direction = JobDownload;
    int confirmTransfer = 0;
    int confirmOverwrite = 0;
    std::string sourceFolder;
    std::string destFolder;
    std::vector<std::string> files;
    // The file commands write every flag in the classic form; a folder transfer writes
    // its "0" of confirm transfer (and of lower case on a download, and of confirm
    // overwrite after a "Yes To All") bare, and the settings in the classic form.
    FlagForm lowerCaseForm = FlagForm::Classic;
    FlagForm confirmTransferForm = FlagForm::Classic;
    FlagForm confirmOverwriteForm = FlagForm::Classic;
};

enum class JobError {
    None,
    Empty,         // nothing on the command line
    MissingFields, // fewer than the eleven leading fields and one file name
    StarInField,   // building only: a field holds "*"
    BadName,       // a file name that is empty, holds "/", or is "." or ".."
    BadProgramWord,
    BadPassword,  // the password field does not unprotect for this user
    BadDirection, // field 7 is neither 1 (upload) nor -1 (download)
    ProtectFailed,
};

// A file name the engine may join to a folder: not empty, no "/", not "." or "..".
// Anything else could make a transfer read or write outside the job's folders.
bool IsTransferableName(const std::string& name);

// Builds the job string. On failure nothing is built and message says, for the user,
// which file, folder or field stopped it.
JobError BuildJobString(const TransferJob& job, std::string& jobString, std::string& message);

// Splits a job string. The password is unprotected; on failure message says why.
// Only the fields up to the failing one are filled.
JobError ParseJobString(const std::string& jobString, TransferJob& job, std::string& message);

// The program word alone (field 1), as the engine needs it before the other fields.
std::string JobProgramWordOf(const std::string& jobString);

// Lenient reading of a whole-number field: leading blanks skipped, an optional sign,
// the leading digits; empty or non-numeric text is 0. Saturates instead of wrapping.
int64_t JobNumberValue(const std::string& field);
