#pragma once
// Scrambling of the stored LOGIN and PASSWORD values of server definitions.
//
// This is obfuscation, not encryption: it keeps the values from being read in
// the settings file at a glance and nothing more. The stored format (two upper-
// case hex digits per byte) and the key must stay as they are, or existing
// settings files no longer read.
#include <cstdint>
#include <string>

namespace vnt {

// The scrambler's three constants. They are a setting, not a secret: changing
// them makes every stored login and password unreadable.
struct TScrambleKey {
    uint16_t start = 0x3A71;
    uint16_t multiplier = 0x8C35;
    uint16_t addend = 0x1D4B;
};

// The key in use for the process (the default unless replaced at start-up).
TScrambleKey ScrambleKey();
// The key as a setting: "start:multiplier:addend", each four hex digits (the
// default "3A71:8C35:1D4B"). False, and nothing changed, for any other text.
bool ParseScrambleKey(const std::string &text, TScrambleKey &key);
void SetScrambleKey(const TScrambleKey &key);

std::string EncryptDB(const std::string &clear);
// A non-hex pair reads as the byte 0; an odd last character is ignored.
std::string DecryptDB(const std::string &scrambled);

} // namespace vnt
