#include "common/datetext.h"

#include "tests/support/temptree.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets environment variables for one test and puts the old values back after it.
class EnvGuard
{
public:
    ~EnvGuard()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->wasSet)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? old : "", old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    struct Saved
    {
        std::string name;
        std::string value;
        bool wasSet;
    };
    std::vector<Saved> m_saved;
};

class DateTextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_env.set("LC_ALL", nullptr);
        m_env.set("LANG", nullptr);
        m_env.set("LC_TIME", "C");
        m_env.set("TZ", "UTC0");
    }
    EnvGuard m_env;
};

SystemTime makeTime(int year, int month, int day, int hour, int minute, int second)
{
    SystemTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

constexpr int64_t Jan31At134507 = 1706708707; // 2024-01-31 13:45:07 UTC

// Builds a German locale into a private folder when the machine has the locale
// sources, so a test can check that LC_TIME of the environment is followed.
// Empty when it cannot be made.
std::string buildGermanLocale(const TempTree& tree)
{
    if (access("/usr/bin/localedef", X_OK) != 0 ||
        access("/usr/share/i18n/locales/de_DE", R_OK) != 0)
        return {};
    const std::string target = tree.file("de_DE.UTF-8");
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/bin/localedef", "localedef", "--no-archive", "-c", "-i", "de_DE", "-f", "UTF-8",
              target.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        access((target + "/LC_TIME").c_str(), R_OK) != 0)
        return {};
    return tree.path();
}

} // namespace

// glibc's newlocale does not free its copy of LOCPATH, which only the German-locale
// test sets; the leak checker of sanitizer builds is told to look past it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}

TEST_F(DateTextTest, ShortDateAndTimeOfTheLocale)
{
    struct Case
    {
        SystemTime t;
        const char* text;
    };
    SystemTime badMonth = makeTime(2024, 13, 1, 13, 45, 7);
    SystemTime badHour = makeTime(2024, 1, 31, 24, 0, 0);
    SystemTime bothBad = makeTime(2024, 0, 0, -1, 0, 0);
    const Case cases[] = {
        {makeTime(2024, 1, 31, 13, 45, 7), "01/31/24 13:45:07"},
        {makeTime(1999, 12, 31, 23, 59, 59), "12/31/99 23:59:59"},
        {makeTime(2024, 2, 29, 0, 0, 0), "02/29/24 00:00:00"},
        {makeTime(1601, 1, 1, 0, 0, 0), "01/01/01 00:00:00"},
        // A half that is out of range is empty, the other half is still shown.
        {makeTime(2023, 2, 29, 8, 0, 0), " 08:00:00"},
        {makeTime(1600, 12, 31, 8, 0, 0), " 08:00:00"},
        {makeTime(2024, 4, 31, 8, 0, 0), " 08:00:00"},
        {badMonth, " 13:45:07"},
        {badHour, "01/31/24 "},
        {bothBad, " "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateText(c.t), c.text)
            << c.t.year << '-' << c.t.month << '-' << c.t.day << ' ' << c.t.hour;
    }
}

TEST_F(DateTextTest, FileTimesInTheLocalZone)
{
    struct Case
    {
        const char* zone;
        int64_t unixTime;
        const char* text;
    };
    const Case cases[] = {
        {"UTC0", Jan31At134507, "01/31/24 13:45:07"},
        {"EST5", Jan31At134507, "01/31/24 08:45:07"},
        {"XYZ-10", Jan31At134507, "01/31/24 23:45:07"},
        // Midnight UTC is still the day before west of Greenwich.
        {"EST5", 1706745600, "01/31/24 19:00:00"},
        {"UTC0", 0, "01/01/70 00:00:00"},
        {"UTC0", -11644473600LL, "01/01/01 00:00:00"},
    };
    for (const Case& c : cases) {
        // The zone changes between calls: each call must follow the current TZ.
        setenv("TZ", c.zone, 1);
        EXPECT_EQ(FileDateText(FileTimeFromUnix(c.unixTime)), c.text)
            << c.zone << ' ' << c.unixTime;
    }
    // Fractions of a second are dropped, not rounded up.
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(FileDateText(FileTimeFromUnix(Jan31At134507, 999999999)), "01/31/24 13:45:07");
    // Beyond the calendar's last year both halves are empty.
    EXPECT_EQ(FileDateText(UINT64_MAX), " ");
}

TEST(FileTime, ConversionsFromAndToUnix)
{
    struct Case
    {
        int64_t seconds;
        int64_t nanoseconds;
        uint64_t fileTime;
    };
    const Case cases[] = {
        {0, 0, FileTimeUnixEpoch},
        {1, 500, FileTimeUnixEpoch + 10000005},
        {Jan31At134507, 0, FileTimeUnixEpoch + 17067087070000000ULL},
        {-1, 0, FileTimeUnixEpoch - 10000000},
        {0, -100, FileTimeUnixEpoch - 1},
        {-1, 999999999, FileTimeUnixEpoch - 1},
        {0, 1500000000, FileTimeUnixEpoch + 15000000},
        {-11644473600LL, 0, 0},
        // Before 1601 and after the last file time, held at the ends of the range.
        {-11644473601LL, 0, 0},
        {INT64_MIN, 0, 0},
        {INT64_MAX, 0, UINT64_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTimeFromUnix(c.seconds, c.nanoseconds), c.fileTime) << c.seconds;

    EXPECT_EQ(UnixFromFileTime(FileTimeUnixEpoch), 0);
    EXPECT_EQ(UnixFromFileTime(FileTimeUnixEpoch + 9999999), 0);
    EXPECT_EQ(UnixFromFileTime(FileTimeUnixEpoch - 1), -1);
    EXPECT_EQ(UnixFromFileTime(0), -11644473600LL);
    EXPECT_EQ(UnixFromFileTime(UINT64_MAX), 1844674407370LL - 11644473600LL);
    for (int64_t s : {int64_t{0}, int64_t{-1}, Jan31At134507, int64_t{-11644473600LL}})
        EXPECT_EQ(UnixFromFileTime(FileTimeFromUnix(s)), s);
}

TEST_F(DateTextTest, FollowsLcTimeAndLeavesTheProcessLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const SystemTime t = makeTime(2024, 1, 31, 13, 45, 7);

    // A locale that is not installed falls back to the classic form.
    m_env.set("LC_TIME", "xx_NOWHERE.UTF-8");
    EXPECT_EQ(DateText(t), "01/31/24 13:45:07");
    m_env.set("LC_TIME", "C.UTF-8");
    EXPECT_EQ(DateText(t), "01/31/24 13:45:07");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);

    TempTree tree;
    const std::string locpath = buildGermanLocale(tree);
    if (locpath.empty())
        GTEST_SKIP() << "no locale sources (Debian package locales) to build de_DE from";
    m_env.set("LOCPATH", locpath.c_str());
    m_env.set("LC_TIME", "de_DE.UTF-8");
    EXPECT_EQ(DateText(t), "31.01.2024 13:45:07");
    // LC_ALL wins over LC_TIME, as everywhere else.
    m_env.set("LC_ALL", "C");
    EXPECT_EQ(DateText(t), "01/31/24 13:45:07");
    m_env.set("LC_ALL", nullptr);
    EXPECT_EQ(DateText(t), "31.01.2024 13:45:07");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
