#pragma once
// The encrypted project form: a project's plain text sealed with a passphrase.
//
// Layout (n = length of the plain project text; total 36 + n bytes):
//   offset 0       8 bytes   magic "QRNDENC1"
//   offset 8       12 bytes  nonce, fresh from the system random source per save
//   offset 20      n bytes   AES-256-GCM ciphertext (no associated data)
//   offset 20 + n  16 bytes  GCM tag
//
// Key: SHA-256 over the passphrase's UTF-8 bytes exactly as typed (no
// trimming, no normalisation), followed directly by the salt text. The salt is
// the setting QUORINDEL_PROJECT_SALT (environment), "amber_lantern_vault_key"
// when that is unset or empty; files written under one salt open only under
// the same salt. Neither the salt nor the passphrase is ever logged, and the
// derived key is wiped from memory after use.
//
//   auto sealed = encrypt_project(text, "pass");   // text.size() + 36 bytes
//   is_encrypted(*sealed)                          // true
//   decrypt_project(*sealed, "pass")               // text again
//   decrypt_project(*sealed, "pass ")              // "Wrong passphrase or damaged file"

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorindel::project {

inline constexpr std::string_view kEncryptedMagic = "QRNDENC1";
inline constexpr std::size_t kEncryptedNonceBytes = 12;
inline constexpr std::size_t kEncryptedTagBytes = 16;
// Bytes the encrypted form adds to the plain text: magic, nonce and tag.
inline constexpr std::size_t kEncryptedOverheadBytes =
    kEncryptedMagic.size() + kEncryptedNonceBytes + kEncryptedTagBytes;  // 36

// Environment setting that overrides the built-in salt text.
inline constexpr const char* kProjectSaltSetting = "QUORINDEL_PROJECT_SALT";
inline constexpr std::string_view kDefaultProjectSalt = "amber_lantern_vault_key";

// True when `bytes` has at least 8 bytes and begins with the magic; the rest
// is not examined (the 8 magic bytes alone count as encrypted, 7 do not).
bool is_encrypted(std::string_view bytes) noexcept;

// Seals `plain` under `passphrase` (callers pass a non-empty one). Fails with
// the random source's or the cipher's error text; nothing partial is returned.
core::Result<std::string> encrypt_project(std::string_view plain, std::string_view passphrase);

// Opens a file made by encrypt_project. Fails with "Not an encrypted project
// file" when the magic is missing, and with exactly "Wrong passphrase or
// damaged file" when the passphrase is wrong or any byte after the magic was
// changed or cut off. No unauthenticated plaintext is ever returned.
core::Result<std::string> decrypt_project(std::string_view bytes, std::string_view passphrase);

}  // namespace quorindel::project
