/*
 * Packs a transfer job into one string and unpacks it again. Only position tells the fields apart,
 * so the order of the add calls in BuildJobString must match the indexes that ParseJobString
 * reads. The password is sealed and turned into hexadecimal digits on the way in, and the two
 * steps are undone in reverse on the way out. Both directions check the names and stop at the
 * first problem, returning its JobError with a text for the user in message.
 */
#include "common/jobstring.h"

#include "common/numform.h"
#include "common/protect.h"

#include <limits>

namespace {

// The tail of a sentence; each message puts its own subject in front.
constexpr const char* StarAdvice = "holds a \"*\", which cannot be passed to the transfer.";

// Fields 6, 8 and 9 in the classic number form, or a folder transfer's bare zero.
std::string FlagText(int value, FlagForm form)
{
    // Both spellings of zero read back as 0, because JobNumberValue skips leading blanks.
    if (form == FlagForm::BareZero && value == 0)
        return "0";
    return NumberText(value);
}

bool HasStar(const std::string& text)
{
    return text.find(JobSeparator) != std::string::npos;
}

// Clamps before narrowing. A plain cast would typically turn 4294967297 into 1, which is a valid
// direction; clamped to 2147483647 it is refused.
int SmallNumber(const std::string& field)
{
    const int64_t v = JobNumberValue(field);
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Takes the text before the next "*" off the front of rest; false when no "*" is left.
bool TakeField(std::string& rest, std::string& field)
{
    // On false both rest and field stay as they were. ParseJobString relies on this to find the
    // last file name still in rest.
    const auto star = rest.find(JobSeparator);
    if (star == std::string::npos)
        return false;
    field = rest.substr(0, star);
    rest.erase(0, star + 1);
    return true;
}

} // namespace

// A program word must pass this test too. A NUL byte is refused because a C path call would stop
// there and act on a shorter name.
bool IsTransferableName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

int64_t JobNumberValue(const std::string& field)
{
    size_t i = 0;
    // Blanks are skipped only before the sign: " -5x" reads as -5, but "- 5" reads as 0.
    while (i < field.size() && field[i] == ' ')
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) {
        negative = field[i] == '-';
        ++i;
    }
    // Read as an unsigned magnitude so byte counts beyond 2^53 stay exact, which a
    // floating-point reading would not.
    uint64_t magnitude = 0;
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(field[i] - '0');
        // Tests before multiplying, so the product cannot pass the limit. With 922337203685477580
        // read so far, a 7 gives exactly the largest int64_t, while an 8 fails the test and
        // saturates.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    const auto value = static_cast<int64_t>(magnitude);
    // The magnitude never exceeds the largest int64_t, so negating it cannot overflow.
    return negative ? -value : value;
}

JobError BuildJobString(const TransferJob& job, std::string& jobString, std::string& message)
{
    message.clear();
    if (job.files.empty()) {
        message = "No file is selected for the transfer.";
        return JobError::MissingFields;
    }
    if (job.programWord.empty() || HasStar(job.programWord) ||
        !IsTransferableName(job.programWord)) {
        message = "The program word " + job.programWord + " cannot name a settings file.";
        return JobError::BadProgramWord;
    }
    if (HasStar(job.server)) {
        message = "The server name " + job.server + "\r\r" + StarAdvice;
        return JobError::StarInField;
    }
    if (HasStar(job.userId)) {
        message = std::string("The user ID ") + StarAdvice;
        return JobError::StarInField;
    }
    // Folders may hold "/" and may be empty, so only the separator is tested.
    for (const std::string* folder : {&job.sourceFolder, &job.destFolder}) {
        if (HasStar(*folder)) {
            message = *folder + "\r\rThe folder name " + StarAdvice;
            return JobError::StarInField;
        }
    }
    for (const auto& name : job.files) {
        if (HasStar(name)) {
            message = name + "\r\rThe file name " + StarAdvice;
            return JobError::StarInField;
        }
        if (!IsTransferableName(name)) {
            message = name + "\r\rThis file name cannot be transferred.";
            return JobError::BadName;
        }
    }

    // The password travels protected for the current user, as hexadecimal digits, so
    // it never reads in the clear on the command line and can never hold "*" or a blank.
    std::string sealed;
    if (!ProtectData(job.password, sealed)) {
        message = "The password cannot be protected for the transfer.";
        if (const std::string problem = KeyFileProblem(); !problem.empty())
            message += "\r" + problem;
        return JobError::ProtectFailed;
    }

    // The first field goes in bare and add puts the separator before each later one, so none
    // trails the last name. A trailing "*" would be parsed as an empty file name and refused.
    std::string s = job.programWord;
    const auto add = [&s](const std::string& field) {
        s += JobSeparator;
        s += field;
    };
    add(job.server);
    add(job.userId);
    add(ToHex(sealed));
    add(NumberText(static_cast<long long>(job.totalBytes)));
    add(FlagText(job.lowerCase, job.lowerCaseForm));
    add(NumberText(job.direction));
    add(FlagText(job.confirmTransfer, job.confirmTransferForm));
    add(FlagText(job.confirmOverwrite, job.confirmOverwriteForm));
    add(job.sourceFolder);
    add(job.destFolder);
    for (const auto& name : job.files)
        add(name);
    // Assigned only now, so a failure above leaves the caller's string as it was.
    jobString = std::move(s);
    return JobError::None;
}

std::string JobProgramWordOf(const std::string& jobString)
{
    // Without a "*" the whole text is returned, and the word is not checked here.
    return jobString.substr(0, jobString.find(JobSeparator));
}

JobError ParseJobString(const std::string& jobString, TransferJob& job, std::string& message)
{
    message.clear();
    if (jobString.empty()) {
        message = "Cannot be run separately";
        return JobError::Empty;
    }
    std::string rest = jobString;
    std::string fields[JobLeadingFields];
    // Each leading field must be followed by a "*". A string of eleven fields and no file name
    // therefore stops here, at its eleventh field.
    for (auto& field : fields) {
        if (!TakeField(rest, field)) {
            message = "The transfer job is incomplete: it needs eleven fields and at least "
                      "one file name.\rStart transfers from Skerrow FTP.";
            return JobError::MissingFields;
        }
    }
    job.programWord = fields[0];
    if (!IsTransferableName(job.programWord)) {
        message = "The program word " + job.programWord + " cannot name a settings file.";
        return JobError::BadProgramWord;
    }
    job.server = fields[1];
    job.userId = fields[2];

    std::string sealed;
    // The digits are decoded first, and text that is not valid hexadecimal never reaches
    // UnprotectData. The password is cleared on failure so that no earlier or partial value stays
    // in job.
    if (!FromHex(fields[3], sealed) || !UnprotectData(sealed, job.password)) {
        job.password.clear();
        message = "The password of this transfer job cannot be read.\rStart transfers from "
                  "Skerrow FTP, signed in as the same user.";
        if (const std::string problem = KeyFileProblem(); !problem.empty())
            message += "\r" + problem;
        return JobError::BadPassword;
    }
    job.totalBytes = JobNumberValue(fields[4]);
    job.lowerCase = SmallNumber(fields[5]);
    job.direction = SmallNumber(fields[6]);
    // An empty or non-numeric field reads as 0 and is refused here.
    if (job.direction != JobUpload && job.direction != JobDownload) {
        message = "The transfer job says neither upload nor download.\rStart transfers from "
                  "Skerrow FTP.";
        return JobError::BadDirection;
    }
    // Parsing leaves the FlagForm members alone, so how a zero was spelled is not kept.
    job.confirmTransfer = SmallNumber(fields[7]);
    job.confirmOverwrite = SmallNumber(fields[8]);
    job.sourceFolder = fields[9];
    job.destFolder = fields[10];

    job.files.clear();
    std::string name;
    bool more = true;
    // The last name has no "*" after it, so it is taken from what remains in rest. For
    // "a.txt*b.txt" the first pass takes a.txt and the second finds no separator and uses b.txt.
    // One bad name empties the whole list, so no partial list is left to transfer.
    while (more) {
        more = TakeField(rest, name);
        if (!more)
            name = rest;
        if (!IsTransferableName(name)) {
            job.files.clear();
            message = name + "\r\rThis file name cannot be transferred.";
            return JobError::BadName;
        }
        job.files.push_back(name);
    }
    return JobError::None;
}
