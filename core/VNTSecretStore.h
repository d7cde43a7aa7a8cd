#pragma once
// Passwords the user asks to keep go to the desktop's secret store (Secret Service
// over D-Bus). The settings file then holds only a mark in their place.
#include <optional>
#include <string>

namespace vnt {

// What a settings file holds in place of a password kept in the secret store.
// Never a value the scrambler writes (that is hex only).
inline constexpr const char *SecretStoreMark = "@secret-store";

// Whether a secret store answers in this session (asked once, then remembered).
bool SecretStoreAvailable();
// Whether it was asked in this session and answered.
bool SecretStoreAnswered();

// Each call waits for the store's answer; false or nullopt when it gives none.
bool WriteStoredSecret(const std::string &key, const std::string &value);
std::optional<std::string> ReadStoredSecret(const std::string &key);
// A read that tells an entry the store does not have from a store that did not
// answer (none runs, it timed out, or the user dismissed its unlock prompt).
enum class TSecretAnswer { Found, Missing, NoAnswer };
TSecretAnswer ReadStoredSecret(const std::string &key, std::string &value);
bool DeleteStoredSecret(const std::string &key);

// Where no store runs a password is kept only in the weaker, scrambled form, and
// only after the user agreed to that for this run.
bool WeakPasswordStorageAgreed();
void SetWeakPasswordStorageAgreed(bool agreed);

// Test hook: forget the remembered answer of SecretStoreAvailable.
void ResetSecretStoreProbe();
// Test hook: how long a store that does not answer is waited for (ms; 0: the default).
void SetSecretStoreAnswerLimit(int ms);

} // namespace vnt
