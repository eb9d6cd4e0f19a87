#pragma once
// Date and time texts in the user's locale (LC_TIME), and file times: 100-ns
// intervals since 1 January 1601 UTC.
#include <cstdint>
#include <ctime>
#include <string>

struct SystemTime {
    int year = 1601;
    int month = 1; // 1..12
    int dayOfWeek = 0; // 0 = Sunday
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

constexpr uint64_t FileTimeUnixEpoch = 116444736000000000ULL; // 1970-01-01 as a file time

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds = 0);
int64_t UnixFromFileTime(uint64_t fileTime);

std::string DateText(const SystemTime& t);
// Converts from UTC to local time, then formats as DateText does.
std::string FileDateText(uint64_t fileTime);
// Formats as DateText does with no change of time zone (a server's time as given).
std::string FileDateTextUtc(uint64_t fileTime);
