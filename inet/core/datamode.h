#pragma once
// How a connection's data connections begin: active or passive first, how long an active
// data connection may take to arrive, and what was learnt about a server's data
// connections, kept in the settings file so that the next connection pays nothing.
#include "inet/core/net.h"

#include <ctime>
#include <string>

namespace skwinet {

// A numeric IPv4 or IPv6 address as an Address (port 0); false when text is neither.
bool AddressFromText(const std::string& text, Address& out);

// Our side's address is one that hosts behind address translation or on a link of their
// own have: private (RFC 1918), shared (RFC 6598), link-local (RFC 3927), an IPv6 unique
// local (fc00::/7, RFC 4193) or link-local (fe80::/10, RFC 4291) address.
bool IsNattedAddress(const Address& a);

// Whether the data connections should begin passive: our side (local) has an address of
// IsNattedAddress and the server (peer) is outside our network, the first prefixLength
// bits of local (the interface's netmask; -1 when unknown: the whole reserved block).
// A server on loopback or on our own network can reach us, so active stays first there.
bool PassiveFirst(const Address& local, const Address& peer, int prefixLength);

// A control connection whose quickest reply takes this long runs over a long link: its data
// connections go passive (ours is made while the command travels), where active mode would
// wait a round trip more for the server's.
constexpr int LongLinkMs = 20;

// The prefix length of the local interface that holds address, -1 when none does.
int InterfacePrefix(const Address& address);

// How long an active-mode data connection may take: a few round trips of the control
// connection (roundTripMs, -1 when not measured), at least 1 s, at most 5 s, and never more
// than capMs.
int ActiveDataBound(int roundTripMs, int capMs);
// How long the answer to ABOR may take before the control connection is given up: a few
// round trips, at least 0.5 s (an answer needs one round trip, where a connection back to
// us may first wait for the server's own work), at most 5 s, never more than capMs.
int AbortBound(int roundTripMs, int capMs);

// The remembered outcome per server, in the section "Internet Library" of the settings file.
// key: the host as the caller named it (lower case, without brackets) and the port.
std::string ServerKey(const std::string& host, unsigned port);
// Whether active mode failed with this server within PassiveMemoryDays before now.
bool RememberedPassive(const std::string& key, std::time_t now);
void RememberPassive(const std::string& key, std::time_t now);
void ForgetPassive(const std::string& key);
// Whether RememberPassive(key) was called in this process (with the same settings file) and
// not forgotten since: connections opened before it need not wait for active mode.
bool LearntPassive(const std::string& key);
// A remembered failure of active mode holds for four weeks: then active mode is tried
// once more (it costs one short bound, see ActiveDataBound), so a network that changed (a
// laptop taken home, a router replaced) gets active mode back within a month.
constexpr int PassiveMemoryDays = 28;

// The settings file the memory lives in; empty (the default): nothing is remembered. The
// programs' loader names their settings file before every connect.
void SetSettingsFile(const std::string& path);
std::string SettingsFile();

} // namespace skwinet
