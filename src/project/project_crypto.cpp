#include "project/project_crypto.hpp"

// [SECTION] OpenSSL plumbing
// [SECTION] key derivation
// [SECTION] sealing and opening

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace quorindel::project {

namespace {

// [SECTION] OpenSSL plumbing --------------------------------------------------

constexpr std::string_view kWrongPassphrase = "Wrong passphrase or damaged file";

// EVP calls take int lengths; longer inputs go through in pieces.
constexpr std::size_t kChunkBytes = std::size_t{1} << 30;

// The most recent OpenSSL error as text, or `fallback` when none is queued.
std::string openssl_error(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  std::array<char, 256> buf{};
  ERR_error_string_n(code, buf.data(), buf.size());
  return buf.data();
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

const unsigned char* bytes_of(std::string_view s) noexcept {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes_of(std::string& s) noexcept { return reinterpret_cast<unsigned char*>(s.data()); }

// Wipes a buffer that held plaintext or key material.
void wipe(std::string& s) noexcept {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

// [SECTION] key derivation ----------------------------------------------------

// A 256-bit AES key that wipes itself when it goes out of scope.
struct ProjectKey {
  std::array<unsigned char, 32> bytes{};
  ProjectKey() = default;
  ProjectKey(const ProjectKey&) = delete;
  ProjectKey& operator=(const ProjectKey&) = delete;
  ~ProjectKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::string_view project_salt() noexcept {
  const char* value = std::getenv(kProjectSaltSetting);
  if (value == nullptr || *value == '\0') return kDefaultProjectSalt;
  return value;
}

// SHA-256(passphrase bytes ‖ salt bytes), hashed in two updates so the joined
// text never exists in memory. Returns the error text on failure.
std::optional<std::string> derive_key(std::string_view passphrase, ProjectKey& key) {
  const MdCtx ctx(EVP_MD_CTX_new());
  const std::string_view salt = project_salt();
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), passphrase.data(), passphrase.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), salt.data(), salt.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), key.bytes.data(), &length) != 1 || length != key.bytes.size()) {
    return openssl_error("SHA-256 failed");
  }
  return std::nullopt;
}

// Runs `in` through the cipher into `out` (same length), in int-sized pieces.
bool cipher_update(EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* in, std::size_t size,
                   unsigned char* out) {
  std::size_t done = 0;
  while (done < size) {
    const auto piece = static_cast<int>(std::min(kChunkBytes, size - done));
    int written = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(ctx, out + done, &written, in + done, piece)
                           : EVP_DecryptUpdate(ctx, out + done, &written, in + done, piece);
    // GCM is a stream mode: every piece comes out whole.
    if (ok != 1 || written != piece) return false;
    done += static_cast<std::size_t>(piece);
  }
  return true;
}

}  // namespace

// [SECTION] sealing and opening -----------------------------------------------

bool is_encrypted(std::string_view bytes) noexcept {
  return bytes.size() >= kEncryptedMagic.size() && bytes.substr(0, kEncryptedMagic.size()) == kEncryptedMagic;
}

core::Result<std::string> encrypt_project(std::string_view plain, std::string_view passphrase) {
  ERR_clear_error();
  ProjectKey key;
  if (auto error = derive_key(passphrase, key)) return core::Failure{std::move(*error)};

  std::string out(kEncryptedOverheadBytes + plain.size(), '\0');
  unsigned char* const nonce = bytes_of(out) + kEncryptedMagic.size();
  unsigned char* const body = nonce + kEncryptedNonceBytes;
  unsigned char* const tag = body + plain.size();
  std::memcpy(out.data(), kEncryptedMagic.data(), kEncryptedMagic.size());

  if (RAND_bytes(nonce, static_cast<int>(kEncryptedNonceBytes)) != 1) {
    return core::Failure{openssl_error("The system random source failed")};
  }
  const CipherCtx ctx(EVP_CIPHER_CTX_new());
  int final_len = 0;
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kEncryptedNonceBytes), nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
      cipher_update(ctx.get(), true, bytes_of(plain), plain.size(), body) &&
      EVP_EncryptFinal_ex(ctx.get(), tag, &final_len) == 1 && final_len == 0 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kEncryptedTagBytes), tag) == 1;
  if (!ok) {
    wipe(out);
    return core::Failure{openssl_error("AES-256-GCM encryption failed")};
  }
  return out;
}

core::Result<std::string> decrypt_project(std::string_view bytes, std::string_view passphrase) {
  if (!is_encrypted(bytes)) return core::Failure{"Not an encrypted project file"};
  if (bytes.size() < kEncryptedOverheadBytes) return core::Failure{std::string(kWrongPassphrase)};
  ERR_clear_error();
  ProjectKey key;
  if (auto error = derive_key(passphrase, key)) return core::Failure{std::move(*error)};

  const std::string_view nonce = bytes.substr(kEncryptedMagic.size(), kEncryptedNonceBytes);
  const std::size_t body_size = bytes.size() - kEncryptedOverheadBytes;
  const std::string_view body = bytes.substr(kEncryptedMagic.size() + kEncryptedNonceBytes, body_size);
  // GCM_SET_TAG takes a non-const pointer; hand it a copy.
  std::array<unsigned char, kEncryptedTagBytes> tag{};
  std::memcpy(tag.data(), bytes.data() + bytes.size() - kEncryptedTagBytes, tag.size());

  const CipherCtx ctx(EVP_CIPHER_CTX_new());
  const bool ready =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kEncryptedNonceBytes), nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), bytes_of(nonce)) == 1;
  if (!ready) return core::Failure{openssl_error("AES-256-GCM decryption failed")};

  std::string plain(body_size, '\0');
  std::array<unsigned char, 16> final_block{};  // GCM writes nothing here
  int final_len = 0;
  const bool opened =
      cipher_update(ctx.get(), false, bytes_of(body), body.size(), bytes_of(plain)) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), final_block.data(), &final_len) == 1 && final_len == 0;
  if (!opened) {
    wipe(plain);
    ERR_clear_error();
    return core::Failure{std::string(kWrongPassphrase)};
  }
  return plain;
}

}  // namespace quorindel::project
