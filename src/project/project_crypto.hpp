#pragma once
// The encrypted project form: a project's plain text sealed with a passphrase.
//
// Written form (n = length of the plain text; total 56 + n bytes):
//   offset 0       8 bytes   magic "QRNDENC2"
//   offset 8       1 byte    key derivation id: 1 = scrypt
//   offset 9       3 bytes   its parameters: log2 N, r, p (written 15, 8, 1:
//                            N = 32768, 32 MiB of memory, about a tenth of a
//                            second per derivation)
//   offset 12      16 bytes  salt, random per file
//   offset 28      12 bytes  nonce, fresh from the system random source per save
//   offset 40      n bytes   AES-256-GCM ciphertext; the 40 bytes before it
//                            are its associated data
//   offset 40 + n  16 bytes  GCM tag
// Key: scrypt(passphrase's UTF-8 bytes exactly as typed, salt, N, r, p), 32
// bytes. A file read with parameters beyond twice the memory or sixteen times
// the work of the written ones, or with another derivation id, counts as
// damaged.
//
// Older form, still opened (never written):
//   "QRNDENC1", 12-byte nonce, ciphertext, 16-byte tag (36 + n bytes), key
//   SHA-256(passphrase ‖ salt text), the salt text being the setting
//   QUORINDEL_PROJECT_SALT (environment), "amber_lantern_vault_key" when that
//   is unset or empty.
//
// Derived keys are kept for the running program per (passphrase, salt), so a
// project saved again under its own salt, or other files sealed with the
// project's salt, do not pay for the derivation again (project_key). Neither
// the salt nor the passphrase is ever logged; keys and plaintext copies are
// wiped from memory when dropped.
//
//   auto sealed = encrypt_project(text, "pass");   // text.size() + 56 bytes
//   is_encrypted(*sealed)                          // true
//   decrypt_project(*sealed, "pass")               // text again
//   decrypt_project(*sealed, "pass ")              // "Wrong passphrase or damaged file"
//   auto salt = encrypted_project_salt(*sealed);   // the file's salt
//   encrypt_project(other, "pass", *salt)          // same salt: the cached key

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorindel::project {

inline constexpr std::string_view kEncryptedMagic = "QRNDENC2";
inline constexpr std::string_view kEncryptedMagicV1 = "QRNDENC1";
inline constexpr std::size_t kEncryptedNonceBytes = 12;
inline constexpr std::size_t kEncryptedTagBytes = 16;
inline constexpr std::size_t kProjectSaltBytes = 16;
// Key derivation id and parameters as written.
inline constexpr std::uint8_t kScryptId = 1;
inline constexpr std::uint8_t kScryptLog2N = 15;
inline constexpr std::uint8_t kScryptR = 8;
inline constexpr std::uint8_t kScryptP = 1;
// Bytes before the ciphertext: magic, derivation id and parameters, salt, nonce.
inline constexpr std::size_t kEncryptedHeaderBytes =
    kEncryptedMagic.size() + 4 + kProjectSaltBytes + kEncryptedNonceBytes;  // 40
// Bytes the written form adds to the plain text.
inline constexpr std::size_t kEncryptedOverheadBytes = kEncryptedHeaderBytes + kEncryptedTagBytes;  // 56
// Bytes the older form adds: magic, nonce and tag.
inline constexpr std::size_t kEncryptedOverheadBytesV1 =
    kEncryptedMagicV1.size() + kEncryptedNonceBytes + kEncryptedTagBytes;  // 36

// Environment setting that overrides the older form's salt text.
inline constexpr const char* kProjectSaltSetting = "QUORINDEL_PROJECT_SALT";
inline constexpr std::string_view kDefaultProjectSalt = "amber_lantern_vault_key";

using ProjectSalt = std::array<std::uint8_t, kProjectSaltBytes>;

// A 256-bit AES key that wipes itself when destroyed.
class ProjectKey {
 public:
  std::array<std::uint8_t, 32> bytes{};
  ProjectKey() = default;
  ProjectKey(const ProjectKey&) = delete;
  ProjectKey& operator=(const ProjectKey&) = delete;
  ~ProjectKey();
};

// True when `bytes` has at least 8 bytes and begins with either magic; the
// rest is not examined (the 8 magic bytes alone count as encrypted, 7 do not).
bool is_encrypted(std::string_view bytes) noexcept;

// 16 bytes from the system random source, or its error text.
core::Result<ProjectSalt> new_project_salt();

// The salt of a file in the written form, read from its header; nullopt for
// anything else (the older form has no salt of its own).
std::optional<ProjectSalt> encrypted_project_salt(std::string_view bytes) noexcept;
// The same for the file at `path`, reading only its header; nullopt when the
// file is missing, unreadable or not in the written form.
std::optional<ProjectSalt> encrypted_file_salt(const std::filesystem::path& path);

// The key for (passphrase, salt) with the written derivation and parameters,
// derived on first use and kept for the running program (the most recently
// used few pairs). Fails with the derivation's error text.
core::Result<std::shared_ptr<const ProjectKey>> project_key(std::string_view passphrase, const ProjectSalt& salt);

// Seals `plain` under `passphrase` (callers pass a non-empty one) with a new
// random salt, or with `salt` (a project saved again, files sealed beside a
// project). Fails with the random source's, the derivation's or the cipher's
// error text; nothing partial is returned.
core::Result<std::string> encrypt_project(std::string_view plain, std::string_view passphrase);
core::Result<std::string> encrypt_project(std::string_view plain, std::string_view passphrase,
                                          const ProjectSalt& salt);

// Opens a file in either form. Fails with "Not an encrypted project file"
// when neither magic is there, and with exactly "Wrong passphrase or damaged
// file" when the passphrase is wrong or any byte after the magic was changed
// or cut off. No unauthenticated plaintext is ever returned.
core::Result<std::string> decrypt_project(std::string_view bytes, std::string_view passphrase);

// The same opening, done in place: the body of `bytes` is decrypted where it
// lies and the plain text returned as a view into `bytes` (valid while
// `bytes` lives unchanged). The same checks and error texts as
// decrypt_project; on any failure no plaintext is left in `bytes`. Saves a
// second buffer the size of the file.
core::Result<std::string_view> decrypt_project_in_place(std::string& bytes, std::string_view passphrase);
core::Result<std::string_view> decrypt_project_in_place(std::span<char> bytes, std::string_view passphrase);

}  // namespace quorindel::project
