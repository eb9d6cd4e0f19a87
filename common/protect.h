#pragma once
// Per-user data protection: a random key of the user in $XDG_CONFIG_HOME/SkerrowFTP/key
// (0600), libsodium secretbox. The stored form of a password is ProtectedMarker + hex.
#include <cstddef>
#include <string>

constexpr const char* ProtectedMarker = "SKWP1:";

// The longest password, in bytes of UTF-8, whose stored form the settings file can give
// back whole: its reads stop at 999 characters, and a protected password of n bytes is
// stored as 86 + 2n characters (marker, nonce, tag and the sealed bytes in hex).
constexpr size_t MaxStoredPasswordBytes = 400;

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config); empty when unknown.
std::string ConfigHome();

// Two upper-case digits per byte.
std::string ToHex(const std::string& bytes);
// Either case accepted; false on an odd length or a non-hex digit.
bool FromHex(const std::string& hex, std::string& bytes);

bool ProtectData(const std::string& plain, std::string& sealed);
// Why the last protection call of this thread could not use the user's key file, in
// words, when the file is another user's or could not be made private; else empty.
std::string KeyFileProblem();
// False when the block is not the current user's, tampered or truncated.
bool UnprotectData(const std::string& sealed, std::string& plain);

// ProtectedMarker + ToHex(ProtectData(password)); empty when protection is unavailable.
std::string ProtectPassword(const std::string& password);
enum class StoredPassword { Plain, Unprotected, Refused };
// A value with the marker that unprotects gives its text; one that does not is Refused
// (password left empty); any other value is an old plain password, taken as it is.
StoredPassword PasswordFromStored(const std::string& stored, std::string& password);
