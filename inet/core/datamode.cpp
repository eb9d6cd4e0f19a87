#include "inet/core/datamode.h"

#include "common/ini.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <set>
#include <netinet/in.h>

namespace skwinet {

namespace {

// An address as its family and bytes, an IPv4-mapped IPv6 address (::ffff:a.b.c.d) as
// the IPv4 address it carries.
struct Bytes
{
    int family = 0;
    unsigned char b[16] = {};
    int bits() const { return family == AF_INET ? 32 : 128; }
};

Bytes bytesOf(const Address& a)
{
    Bytes out;
    if (a.family() == AF_INET) {
        out.family = AF_INET;
        std::memcpy(out.b, &reinterpret_cast<const sockaddr_in*>(&a.storage)->sin_addr, 4);
    } else if (a.family() == AF_INET6) {
        const auto* v6 = &reinterpret_cast<const sockaddr_in6*>(&a.storage)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(v6)) {
            out.family = AF_INET;
            std::memcpy(out.b, v6->s6_addr + 12, 4);
        } else {
            out.family = AF_INET6;
            std::memcpy(out.b, v6->s6_addr, 16);
        }
    }
    return out;
}

bool samePrefix(const Bytes& a, const Bytes& b, int bits)
{
    if (a.family != b.family)
        return false;
    bits = std::clamp(bits, 0, a.bits());
    const int whole = bits / 8;
    if (std::memcmp(a.b, b.b, static_cast<size_t>(whole)) != 0)
        return false;
    const int rest = bits % 8;
    if (rest == 0)
        return true;
    const unsigned mask = (0xffu << (8 - rest)) & 0xffu;
    return (a.b[whole] & mask) == (b.b[whole] & mask);
}

struct Block
{
    int family;
    unsigned char b[16];
    int bits;
};

// The reserved blocks of IsNattedAddress.
const Block NattedBlocks[] = {
    {AF_INET, {10}, 8},           {AF_INET, {172, 16}, 12},  {AF_INET, {192, 168}, 16},
    {AF_INET, {100, 64}, 10},     {AF_INET, {169, 254}, 16}, {AF_INET6, {0xfc}, 7},
    {AF_INET6, {0xfe, 0x80}, 10},
};

// The reserved block that holds a, or null.
const Block* blockOf(const Bytes& a)
{
    for (const Block& block : NattedBlocks) {
        Bytes start;
        start.family = block.family;
        std::memcpy(start.b, block.b, sizeof block.b);
        if (samePrefix(a, start, block.bits))
            return &block;
    }
    return nullptr;
}

constexpr const char* Section = "Internet Library";
constexpr std::time_t Day = 24 * 60 * 60;

std::mutex g_fileMutex;
std::string g_file;
// The servers this process has found active mode failing with, for its connections that
// were opened before (the settings file is read at the log-in only).
std::set<std::string> g_learnt;

std::string dateText(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
    return text;
}

// The day a value "Passive YYYY-MM-DD" names, -1 for any other value.
std::time_t passiveSince(const std::string& value)
{
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(value.c_str(), "Passive %4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || m < 1 ||
        m > 12 || d < 1 || d > 31)
        return -1;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    return timegm(&tm);
}

} // namespace

bool AddressFromText(const std::string& text, Address& out)
{
    out = Address{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        out.length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        out.length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

bool IsNattedAddress(const Address& a)
{
    return blockOf(bytesOf(a)) != nullptr;
}

bool PassiveFirst(const Address& local, const Address& peer, int prefixLength)
{
    const Bytes ours = bytesOf(local);
    const Block* block = blockOf(ours);
    if (!block)
        return false;
    return !samePrefix(ours, bytesOf(peer), prefixLength >= 0 ? prefixLength : block->bits);
}

int InterfacePrefix(const Address& address)
{
    const Bytes wanted = bytesOf(address);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    int prefix = -1;
    for (ifaddrs* i = list; i && prefix < 0; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_netmask ||
            (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6))
            continue;
        Address a, mask;
        const size_t size =
            i->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        std::memcpy(&a.storage, i->ifa_addr, size);
        std::memcpy(&mask.storage, i->ifa_netmask, size);
        const Bytes here = bytesOf(a);
        if (here.family != wanted.family || !samePrefix(here, wanted, here.bits()))
            continue;
        // The netmask's own bytes: IPv4 netmasks are never mapped.
        const unsigned char* m =
            i->ifa_addr->sa_family == AF_INET
                ? reinterpret_cast<const unsigned char*>(
                      &reinterpret_cast<const sockaddr_in*>(&mask.storage)->sin_addr)
                : reinterpret_cast<const sockaddr_in6*>(&mask.storage)->sin6_addr.s6_addr;
        int bits = 0;
        for (int k = 0; k < (size == sizeof(sockaddr_in) ? 4 : 16); ++k)
            bits += __builtin_popcount(m[k]);
        prefix = bits;
    }
    freeifaddrs(list);
    return prefix;
}

namespace {

int roundTripBound(int roundTripMs, int minMs, int capMs)
{
    constexpr int MaxMs = 5000, RoundTrips = 4;
    int bound = roundTripMs < 0 ? MaxMs : std::clamp(RoundTrips * roundTripMs, minMs, MaxMs);
    return capMs > 0 ? std::min(bound, capMs) : bound;
}

} // namespace

int ActiveDataBound(int roundTripMs, int capMs)
{
    // The server's connection arrives one round trip after it has the command, and its
    // connect is acknowledged a round trip later: four leave room for a busy server.
    return roundTripBound(roundTripMs, 1000, capMs);
}

int AbortBound(int roundTripMs, int capMs)
{
    return roundTripBound(roundTripMs, 500, capMs);
}

std::string ServerKey(const std::string& host, unsigned port)
{
    // A comma parts the two: host names and IPv6 addresses hold none, and a key of the
    // settings file may not begin with "[".
    std::string key = host;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key + "," + std::to_string(port);
}

bool RememberedPassive(const std::string& key, std::time_t now)
{
    const std::string file = SettingsFile();
    if (file.empty())
        return false;
    const std::time_t since = passiveSince(IniRead(file, Section, key, ""));
    // A day in the future is a clock that was wrong: active mode is tried again.
    return since >= 0 && since <= now && now - since < PassiveMemoryDays * Day;
}

void RememberPassive(const std::string& key, std::time_t now)
{
    // Write failures (a read-only folder) only cost the next connection the fallback.
    const std::string file = SettingsFile();
    if (file.empty())
        return;
    IniWrite(file, Section, key, "Passive " + dateText(now));
    std::lock_guard lock(g_fileMutex);
    g_learnt.insert(key);
}

bool LearntPassive(const std::string& key)
{
    std::lock_guard lock(g_fileMutex);
    return g_learnt.count(key) != 0;
}

void ForgetPassive(const std::string& key)
{
    {
        std::lock_guard lock(g_fileMutex);
        g_learnt.erase(key);
    }
    const std::string file = SettingsFile();
    if (!file.empty() && !IniRead(file, Section, key, "").empty())
        IniWrite(file, Section, key, "");
}

void SetSettingsFile(const std::string& path)
{
    std::lock_guard lock(g_fileMutex);
    if (path != g_file)
        g_learnt.clear();
    g_file = path;
}

std::string SettingsFile()
{
    std::lock_guard lock(g_fileMutex);
    return g_file;
}

} // namespace skwinet
