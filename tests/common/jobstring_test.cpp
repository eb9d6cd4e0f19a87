/*
 * Builds transfer jobs into one star-separated string and parses them back, checking both the text
 * between the stars and the values that return. Most tests start from SampleJob, change a field or
 * two, call BuildJobString and then either cut the text up with Fields or edit it before
 * ParseJobString sees it. The password travels as protected hexadecimal digits that depend on a
 * key below XDG_CONFIG_HOME, so building and parsing must run with the same folder set. Refusals
 * are told apart by their JobError value, and some tests also check what the output arguments hold
 * afterwards.
 */
#include "common/jobstring.h"
#include "common/protect.h"
#include "tests/support/temptree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Protection keys live in the user's configuration folder: give every test its own.
class JobString : public testing::Test
{
protected:
    // The last argument makes setenv replace an inherited value; with 0 a variable already set
    // would win and the test would work on the real user's key.
    void SetUp() override { setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1); }

    static TransferJob SampleJob()
    {
        TransferJob job;
        job.server = "ftp.example.org";
        job.userId = "jo smith";
        // The star would split the field if it were written in clear, and the blank at the end
        // would be lost to any trimming; the round trip must keep both.
        job.password = "p*ss word ";
        job.totalBytes = 5000000000LL; // beyond 32 bits
        job.lowerCase = -1;
        job.direction = JobUpload;
        job.confirmTransfer = -1;
        job.confirmOverwrite = 0;
        job.sourceFolder = "/home/jo/My Files";
        job.destFolder = "/htdocs/up";
        // Mixed case and outer blanks must come back unchanged even though lowerCase is on: the
        // setting is carried beside the names and not applied to them here.
        job.files = {"Read Me.TXT", "a.bin", " spaced "};
        return job;
    }

    // Splits at each star and keeps empty pieces, so n stars give n + 1 fields: "a**b" gives "a",
    // "" and "b", and an empty text gives one empty field.
    static std::vector<std::string> Fields(const std::string& s)
    {
        std::vector<std::string> out;
        size_t from = 0;
        for (;;) {
            const auto star = s.find('*', from);
            // Without a further star the length is npos - from, far more than what is left, and
            // substr cuts it at the end of the text.
            out.push_back(s.substr(from, star - from));
            if (star == std::string::npos)
                return out;
            from = star + 1;
        }
    }

    TempTree m_config;
};

TEST_F(JobString, EveryFieldRoundTrips)
{
    const TransferJob job = SampleJob();
    std::string s, message;
    ASSERT_EQ(BuildJobString(job, s, message), JobError::None) << message;

    const auto fields = Fields(s);
    // Eleven leading fields and three file names.
    ASSERT_EQ(fields.size(), 14u);
    EXPECT_EQ(fields[0], "SkerrowFTP");
    // A number that is not negative has a blank where the minus sign would stand, hence "
    // 5000000000" and " 1" but "-1".
    EXPECT_EQ(fields[4], " 5000000000");
    EXPECT_EQ(fields[5], "-1");
    EXPECT_EQ(fields[6], " 1");
    EXPECT_EQ(fields[7], "-1");
    EXPECT_EQ(fields[8], " 0");
    // The password is never readable and its digits are upper-case hexadecimal.
    EXPECT_EQ(s.find("p*ss"), std::string::npos);
    EXPECT_EQ(fields[3].find_first_not_of("0123456789ABCDEF"), std::string::npos);

    TransferJob back;
    ASSERT_EQ(ParseJobString(s, back, message), JobError::None) << message;
    EXPECT_EQ(back.programWord, "SkerrowFTP");
    EXPECT_EQ(back.server, job.server);
    EXPECT_EQ(back.userId, job.userId);
    EXPECT_EQ(back.password, job.password);
    EXPECT_EQ(back.totalBytes, job.totalBytes);
    EXPECT_EQ(back.lowerCase, -1);
    EXPECT_EQ(back.direction, JobUpload);
    EXPECT_EQ(back.confirmTransfer, -1);
    EXPECT_EQ(back.confirmOverwrite, 0);
    EXPECT_EQ(back.sourceFolder, job.sourceFolder);
    EXPECT_EQ(back.destFolder, job.destFolder);
    EXPECT_EQ(back.files, job.files);
}

TEST_F(JobString, PasswordDigitsReadInEitherCase)
{
    TransferJob job = SampleJob();
    job.password = "*  *";
    std::string s, message;
    ASSERT_EQ(BuildJobString(job, s, message), JobError::None);
    auto fields = Fields(s);
    std::string lower;
    // tolower is undefined for negative values, which a plain char may hold, so each character
    // passes through unsigned char first.
    for (char c : fields[3])
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = s.find(fields[3]);
    // The lower-case digits take up the same length, so the other fields stay as they were built.
    s.replace(at, fields[3].size(), lower);
    TransferJob back;
    ASSERT_EQ(ParseJobString(s, back, message), JobError::None) << message;
    EXPECT_EQ(back.password, "*  *");
}

TEST_F(JobString, FolderWritersNumberForms)
{
    // Each flag field has its own form: a folder upload writes the lower-case setting
    // in the classic form beside a bare confirm transfer; a confirm overwrite forced
    // to zero by "Yes To All" is bare, the setting itself classic.
    struct Form
    {
        // The field names count from one and the vector from zero: field6 is fields[5], field8 is
        // fields[7] and field9 is fields[8].
        int lowerCase, confirmOverwrite;
        FlagForm lowerForm, overwriteForm;
        const char *field6, *field8, *field9;
    };
    // The form only changes how zero is written, " 0" or "0". In the fourth row both forms are
    // BareZero, yet the overwrite value -1 still gives "-1".
    const Form forms[] = {
        {0, 0, FlagForm::Classic, FlagForm::Classic, " 0", "0", " 0"},
        {-1, -1, FlagForm::Classic, FlagForm::Classic, "-1", "0", "-1"},
        {0, 0, FlagForm::BareZero, FlagForm::BareZero, "0", "0", "0"},
        {0, -1, FlagForm::BareZero, FlagForm::BareZero, "0", "0", "-1"},
        {-1, 0, FlagForm::BareZero, FlagForm::Classic, "-1", "0", " 0"},
    };
    for (const Form& f : forms) {
        TransferJob job = SampleJob();
        job.lowerCase = f.lowerCase;
        job.confirmTransfer = 0;
        job.confirmOverwrite = f.confirmOverwrite;
        job.lowerCaseForm = f.lowerForm;
        job.confirmTransferForm = FlagForm::BareZero;
        job.confirmOverwriteForm = f.overwriteForm;
        std::string s, message;
        ASSERT_EQ(BuildJobString(job, s, message), JobError::None);
        auto fields = Fields(s);
        EXPECT_EQ(fields[5], f.field6) << s;
        EXPECT_EQ(fields[7], f.field8) << s;
        EXPECT_EQ(fields[8], f.field9) << s;
        TransferJob back;
        ASSERT_EQ(ParseJobString(s, back, message), JobError::None) << message;
        EXPECT_EQ(back.lowerCase, f.lowerCase);
        EXPECT_EQ(back.confirmOverwrite, f.confirmOverwrite);
    }

    struct Case
    {
        const char* text;
        int64_t value;
    };
    // Leading blanks are skipped, then a sign and digits are read up to the first other character:
    // "   12x" gives 12 and "1.9" gives 1. A blank after the sign ends the number, so "- 1" is 0.
    // 2147483658 is 2^31 + 10 and would turn negative in 32 bits; a value beyond 64 bits stops at
    // INT64_MAX.
    const Case cases[] = {{" 1", 1},
                          {"-1", -1},
                          {"0", 0},
                          {" 0", 0},
                          {"", 0},
                          {"abc", 0},
                          {"   12x", 12},
                          {"1.9", 1},
                          {" -0", 0},
                          {"+7", 7},
                          {"- 1", 0},
                          {" 2147483658", 2147483658LL},
                          {"99999999999999999999999", INT64_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(JobNumberValue(c.text), c.value) << '"' << c.text << '"';

    // A job whose flags are written in any of these forms parses to the same values.
    TransferJob job = SampleJob();
    job.confirmOverwrite = -1;
    std::string s, message;
    ASSERT_EQ(BuildJobString(job, s, message), JobError::None);
    auto fields = Fields(s);
    for (const char* one : {" 1", "1", "  1"}) {
        fields[6] = one;
        fields[5] = " 0";
        // The first field goes in without a star, since a leading star would shift every field by
        // one.
        std::string joined = fields[0];
        for (size_t i = 1; i < fields.size(); ++i)
            joined += "*" + fields[i];
        TransferJob back;
        ASSERT_EQ(ParseJobString(joined, back, message), JobError::None) << message;
        EXPECT_EQ(back.direction, JobUpload);
        EXPECT_EQ(back.lowerCase, 0);
        EXPECT_EQ(back.confirmOverwrite, -1);
    }
}

TEST_F(JobString, BuildingRefusesAStarAndNamesWhatHoldsIt)
{
    struct Case
    {
        // Lambdas without captures convert to this plain function pointer, so each row can carry
        // its own edit of the sample job.
        void (*change)(TransferJob&);
        // Text the message must contain: the offending value itself, except for the user ID, where
        // the field is named instead.
        const char* named;
    };
    const Case cases[] = {
        {[](TransferJob& j) { j.files[1] = "a*b.txt"; }, "a*b.txt"},
        {[](TransferJob& j) { j.sourceFolder = "/home/jo/*new*"; }, "/home/jo/*new*"},
        {[](TransferJob& j) { j.destFolder = "/up/x*"; }, "/up/x*"},
        {[](TransferJob& j) { j.userId = "jo*"; }, "user ID"},
        {[](TransferJob& j) { j.server = "ftp*.org"; }, "ftp*.org"},
    };
    for (const auto& c : cases) {
        TransferJob job = SampleJob();
        c.change(job);
        // The preset text shows that a refused build leaves the output string alone.
        std::string s = "untouched", message;
        EXPECT_EQ(BuildJobString(job, s, message), JobError::StarInField) << c.named;
        EXPECT_EQ(s, "untouched");
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        EXPECT_NE(message.find("\"*\""), std::string::npos) << message;
    }
}

TEST_F(JobString, NamesThatLeaveTheFolderAreRefusedBothWays)
{
    for (const char* bad : {"../evil", "sub/file", ".", "..", "", "/etc/passwd"}) {
        TransferJob job = SampleJob();
        // The good name comes first, so a check of the first name alone would not pass.
        job.files = {"ok.txt", bad};
        std::string s, message;
        EXPECT_EQ(BuildJobString(job, s, message), JobError::BadName) << bad;

        // The engine refuses the same names in a string it did not build itself.
        job.files = {"ok.txt"};
        ASSERT_EQ(BuildJobString(job, s, message), JobError::None);
        // File names are the last fields, so one more star and name adds a file. For the empty
        // name the string simply ends in a star, which counts as a file with an empty name.
        s += std::string("*") + bad;
        TransferJob back;
        EXPECT_EQ(ParseJobString(s, back, message), JobError::BadName) << bad;
        // A refused parse hands over no names at all, not even the good "ok.txt" before the bad
        // one.
        EXPECT_TRUE(back.files.empty());
    }
    // Only the exact names "." and ".." are special, and a backslash is an ordinary character in a
    // name.
    for (const char* good : {"...", ".hidden", "a..b", " ", "x\\y"})
        EXPECT_TRUE(IsTransferableName(good)) << good;
}

TEST_F(JobString, EngineRefusalsOfIncompleteOrForeignJobs)
{
    TransferJob job = SampleJob();
    std::string s, message;
    ASSERT_EQ(BuildJobString(job, s, message), JobError::None);

    TransferJob back;
    EXPECT_EQ(ParseJobString("", back, message), JobError::Empty);
    EXPECT_EQ(message, "Cannot be run separately");

    // Eleven fields without a file name, and fewer fields, are incomplete.
    const auto fields = Fields(s);
    std::string eleven = fields[0];
    // Fields 0 to 10 are joined, which is everything up to the destination folder but no file.
    for (int i = 1; i < JobLeadingFields; ++i)
        eleven += "*" + fields[i];
    for (const std::string& cut : {eleven, std::string("SkerrowFTP"), std::string("a*b*c")}) {
        EXPECT_EQ(ParseJobString(cut, back, message), JobError::MissingFields) << cut;
        EXPECT_FALSE(message.empty());
    }

    // Digits that are not hexadecimal, and a block sealed with another user's key.
    std::string notHex = s;
    notHex.replace(notHex.find(fields[3]), fields[3].size(), "XYZ");
    EXPECT_EQ(ParseJobString(notHex, back, message), JobError::BadPassword);
    EXPECT_TRUE(back.password.empty());

    TempTree otherUser;
    // The new folder holds no key of the first user, so the digits decode but the block cannot be
    // opened.
    setenv("XDG_CONFIG_HOME", otherUser.path().c_str(), 1);
    EXPECT_EQ(ParseJobString(s, back, message), JobError::BadPassword);
    EXPECT_NE(message.find("password"), std::string::npos);

    // Back to the key that sealed the password, so that the direction is the only thing wrong with
    // the next string.
    setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
    std::string sideways = s;
    // The first "* 1*" is the direction field: the size before it starts with " 5" and the
    // lower-case flag is "-1". The 4 characters become a direction of 2, which is refused.
    sideways.replace(sideways.find("* 1*"), 4, "* 2*");
    EXPECT_EQ(ParseJobString(sideways, back, message), JobError::BadDirection);

    // A program word with a folder part would point the engine at another settings file.
    std::string word = "../SkerrowFTP" + s.substr(s.find('*'));
    EXPECT_EQ(ParseJobString(word, back, message), JobError::BadProgramWord);
    EXPECT_EQ(JobProgramWordOf(s), "SkerrowFTP");
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
