#include "common/datetext.h"

#include <cstdlib>
#include <locale.h>
#include <mutex>

namespace {

constexpr int64_t TicksPerSecond = 10000000;

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The range a calendar record of file times can hold (1601 to 30827).
bool validDate(const SystemTime& t)
{
    return t.year >= 1601 && t.year <= 30827 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= daysInMonth(t.year, t.month);
}

bool validTime(const SystemTime& t)
{
    return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
           t.second <= 59 && t.milliseconds >= 0 && t.milliseconds <= 999;
}

int dayOfYear(int year, int month, int day)
{
    int days = day - 1;
    for (int m = 1; m < month; ++m)
        days += daysInMonth(year, m);
    return days;
}

// 0 = Sunday. Computed from the date, so a wrong day of week in the record cannot
// reach a locale whose date form names the day.
int weekday(int year, int month, int day)
{
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3)
        year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

std::string envOrEmpty(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The user's LC_TIME locale, made from the environment without touching the
// process's own locale (the other categories stay as the program set them). It is
// made again when the environment names another locale.
class TimeLocale
{
public:
    ~TimeLocale()
    {
        if (m_locale != static_cast<locale_t>(0))
            freelocale(m_locale);
    }

    std::string format(const char* pattern, const struct tm& value)
    {
        std::lock_guard lock(m_mutex);
        const std::string key =
            envOrEmpty("LC_ALL") + '\n' + envOrEmpty("LC_TIME") + '\n' + envOrEmpty("LANG");
        if (m_locale == static_cast<locale_t>(0) || key != m_key) {
            locale_t made = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
            if (made == static_cast<locale_t>(0)) // the named locale is not installed
                made = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
            if (made == static_cast<locale_t>(0))
                return {};
            if (m_locale != static_cast<locale_t>(0))
                freelocale(m_locale);
            m_locale = made;
            m_key = key;
        }
        char buffer[255];
        const std::size_t length = strftime_l(buffer, sizeof buffer, pattern, &value, m_locale);
        return std::string(buffer, length);
    }

private:
    std::mutex m_mutex;
    locale_t m_locale = static_cast<locale_t>(0);
    std::string m_key;
};

TimeLocale& timeLocale()
{
    static TimeLocale locale;
    return locale;
}

struct tm toTm(const SystemTime& t)
{
    struct tm value = {};
    value.tm_year = t.year - 1900;
    value.tm_mon = t.month - 1;
    value.tm_mday = t.day;
    value.tm_hour = t.hour;
    value.tm_min = t.minute;
    value.tm_sec = t.second;
    value.tm_wday = weekday(t.year, t.month, t.day);
    value.tm_yday = dayOfYear(t.year, t.month, t.day);
    value.tm_isdst = -1;
    return value;
}

} // namespace

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    // Times before 1601 or after the end of the file-time range are held at its ends,
    // never wrapped round to a date at the other end.
    constexpr int64_t firstSecond = -static_cast<int64_t>(FileTimeUnixEpoch / TicksPerSecond);
    constexpr int64_t lastSecond =
        static_cast<int64_t>(UINT64_MAX / TicksPerSecond) + firstSecond - 1;
    if (seconds < firstSecond - 1)
        return 0;
    if (seconds > lastSecond + 1)
        return UINT64_MAX;
    seconds += nanoseconds / 1000000000;
    nanoseconds %= 1000000000;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        seconds -= 1;
    }
    if (seconds < firstSecond)
        return 0;
    if (seconds > lastSecond)
        return UINT64_MAX;
    const uint64_t whole = static_cast<uint64_t>(seconds - firstSecond);
    return whole * TicksPerSecond + static_cast<uint64_t>(nanoseconds / 100);
}

int64_t UnixFromFileTime(uint64_t fileTime)
{
    return static_cast<int64_t>(fileTime / TicksPerSecond) -
           static_cast<int64_t>(FileTimeUnixEpoch / TicksPerSecond);
}

std::string DateText(const SystemTime& t)
{
    // Each half is empty when its part of the record is out of range, as the
    // formatter's failure gives; strftime never sees a month or day it cannot name.
    const bool dateValid = validDate(t);
    const bool timeValid = validTime(t);
    SystemTime shown = t;
    if (!dateValid) {
        shown.year = 1601;
        shown.month = 1;
        shown.day = 1;
    }
    const struct tm value = toTm(shown);
    const std::string date = dateValid ? timeLocale().format("%x", value) : std::string();
    const std::string time = timeValid ? timeLocale().format("%X", value) : std::string();
    return date + " " + time;
}

namespace {

// localtime_r alone need not notice a changed TZ, but tzset re-reads the zone files on
// every call, which a listing of thousands of files would pay for per row: call it only
// when TZ has changed since the last call.
void refreshTimeZone()
{
    static thread_local bool known = false;
    static thread_local bool wasSet = false;
    static thread_local std::string last;
    const char* tz = std::getenv("TZ");
    const bool set = tz != nullptr;
    if (known && set == wasSet && (!set || last == tz))
        return;
    tzset();
    known = true;
    wasSet = set;
    last = set ? tz : "";
}

} // namespace

namespace {

// The DateText of a file time, turned into local time or kept as it is (UTC).
std::string DateTextOf(uint64_t fileTime, bool local)
{
    const time_t seconds = static_cast<time_t>(UnixFromFileTime(fileTime));
    struct tm parts = {};
    SystemTime t;
    t.year = 0; // stays invalid when the conversion fails
    const bool converted =
        local ? localtime_r(&seconds, &parts) != nullptr : gmtime_r(&seconds, &parts) != nullptr;
    // A time beyond the calendar record's last year gives empty texts, date and time
    // alike, as a failed conversion does.
    if (converted && parts.tm_year + 1900 <= 30827) {
        t.year = parts.tm_year + 1900;
        t.month = parts.tm_mon + 1;
        t.dayOfWeek = parts.tm_wday;
        t.day = parts.tm_mday;
        t.hour = parts.tm_hour;
        t.minute = parts.tm_min;
        t.second = parts.tm_sec;
        t.milliseconds = static_cast<int>((fileTime / 10000) % 1000);
    } else {
        t.hour = -1;
    }
    return DateText(t);
}

} // namespace

std::string FileDateText(uint64_t fileTime)
{
    refreshTimeZone();
    return DateTextOf(fileTime, true);
}

std::string FileDateTextUtc(uint64_t fileTime)
{
    return DateTextOf(fileTime, false);
}
