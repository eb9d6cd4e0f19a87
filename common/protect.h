#pragma once
// Per-user data protection: a random key of the user in $XDG_CONFIG_HOME/SkerrowFTP/key
// (0600), libsodium secretbox. The stored form of a password is ProtectedMarker + hex.
#include <string>

constexpr const char* ProtectedMarker = "SKWP1:";

// Two upper-case digits per byte.
std::string ToHex(const std::string& bytes);
// Either case accepted; false on an odd length or a non-hex digit.
bool FromHex(const std::string& hex, std::string& bytes);

bool ProtectData(const std::string& plain, std::string& sealed);
// False when the block is not the current user's, tampered or truncated.
bool UnprotectData(const std::string& sealed, std::string& plain);

// ProtectedMarker + ToHex(ProtectData(password)); empty when protection is unavailable.
std::string ProtectPassword(const std::string& password);
enum class StoredPassword { Plain, Unprotected, Refused };
// A value with the marker that unprotects gives its text; one that does not is Refused
// (password left empty); any other value is an old plain password, taken as it is.
StoredPassword PasswordFromStored(const std::string& stored, std::string& password);
