#include "project/project_crypto.hpp"

// [SECTION] OpenSSL plumbing
// [SECTION] key derivation
// [SECTION] sealing and opening

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/environment.hpp"
#include "platform/files.hpp"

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

// Read as UTF-8 from the process environment (on Windows the wide one: the C
// runtime's copy is in the ANSI code page and misses later changes).
std::string v1_salt() {
  auto value = platform::env_var(kProjectSaltSetting);
  if (!value || value->empty()) return std::string(kDefaultProjectSalt);
  return std::move(*value);
}

// The older form's key: SHA-256(passphrase bytes ‖ salt text), hashed in two
// updates so the joined text never exists in memory.
std::optional<std::string> derive_key_v1(std::string_view passphrase, ProjectKey& key) {
  const MdCtx ctx(EVP_MD_CTX_new());
  const std::string salt = v1_salt();
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), passphrase.data(), passphrase.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), salt.data(), salt.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), key.bytes.data(), &length) != 1 || length != key.bytes.size()) {
    return openssl_error("SHA-256 failed");
  }
  return std::nullopt;
}

struct ScryptParams {
  std::uint8_t log2_n = kScryptLog2N;
  std::uint8_t r = kScryptR;
  std::uint8_t p = kScryptP;
};

// Parameters a file may ask for: at most twice the memory (128 r N bytes) and
// sixteen times the work (N r p) of the written ones, so a crafted file cannot
// make opening it take minutes or gigabytes.
bool acceptable(const ScryptParams& q) noexcept {
  if (q.log2_n < 1 || q.log2_n > 30 || q.r == 0 || q.p == 0) return false;
  const std::uint64_t n = std::uint64_t{1} << q.log2_n;
  constexpr std::uint64_t kWrittenMemory = (std::uint64_t{1} << kScryptLog2N) * kScryptR;
  constexpr std::uint64_t kWrittenWork = kWrittenMemory * kScryptP;
  return n * q.r <= 2 * kWrittenMemory && n * q.r * q.p <= 16 * kWrittenWork;
}

std::optional<std::string> derive_key_scrypt(std::string_view passphrase, const ProjectSalt& salt,
                                             const ScryptParams& q, ProjectKey& key) {
  const std::uint64_t n = std::uint64_t{1} << q.log2_n;
  // OpenSSL's own count of the memory scrypt needs, with room to spare.
  const std::uint64_t max_memory = 128 * std::uint64_t{q.r} * (n + 2 + q.p) + (std::uint64_t{1} << 20);
  if (EVP_PBE_scrypt(passphrase.data(), passphrase.size(), salt.data(), salt.size(), n, q.r, q.p, max_memory,
                     key.bytes.data(), key.bytes.size()) != 1) {
    return openssl_error("scrypt key derivation failed");
  }
  return std::nullopt;
}

// Keys derived so far, most recently used last. Looked up by a SHA-256 of salt
// and passphrase, so the passphrase itself is not kept.
class KeyCache {
 public:
  using Id = std::array<unsigned char, 32>;

  std::shared_ptr<const ProjectKey> find(const Id& id) {
    const std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == id) {
        auto key = it->second;
        entries_.erase(it);
        entries_.emplace_back(id, key);
        return key;
      }
    }
    return nullptr;
  }

  void add(const Id& id, std::shared_ptr<const ProjectKey> key) {
    const std::lock_guard lock(mutex_);
    if (entries_.size() >= kEntries) entries_.erase(entries_.begin());
    entries_.emplace_back(id, std::move(key));
  }

 private:
  static constexpr std::size_t kEntries = 8;
  std::mutex mutex_;
  std::vector<std::pair<Id, std::shared_ptr<const ProjectKey>>> entries_;
};

KeyCache& key_cache() {
  static KeyCache cache;
  return cache;
}

std::optional<KeyCache::Id> cache_id(std::string_view passphrase, const ProjectSalt& salt, const ScryptParams& q) {
  const MdCtx ctx(EVP_MD_CTX_new());
  KeyCache::Id id{};
  const std::array<std::uint8_t, 3> params{q.log2_n, q.r, q.p};
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), params.data(), params.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), salt.data(), salt.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), passphrase.data(), passphrase.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), id.data(), &length) != 1 || length != id.size()) {
    return std::nullopt;
  }
  return id;
}

// The key for (passphrase, salt, parameters), from the cache or derived now.
core::Result<std::shared_ptr<const ProjectKey>> cached_key(std::string_view passphrase, const ProjectSalt& salt,
                                                           const ScryptParams& q) {
  const std::optional<KeyCache::Id> id = cache_id(passphrase, salt, q);
  if (id) {
    if (auto key = key_cache().find(*id)) return key;
  }
  auto key = std::make_shared<ProjectKey>();
  if (auto error = derive_key_scrypt(passphrase, salt, q, *key)) return core::Failure{std::move(*error)};
  if (id) key_cache().add(*id, key);
  return std::shared_ptr<const ProjectKey>(std::move(key));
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

// Seals `plain` into `out` after its `header_bytes` (already written, the
// nonce being its last 12 bytes); the header is the associated data.
bool seal_after_header(std::string_view plain, const ProjectKey& key, std::string& out, std::size_t header_bytes,
                       bool header_is_associated) {
  unsigned char* const nonce = bytes_of(out) + header_bytes - kEncryptedNonceBytes;
  unsigned char* const body = bytes_of(out) + header_bytes;
  unsigned char* const tag = body + plain.size();
  const CipherCtx ctx(EVP_CIPHER_CTX_new());
  int final_len = 0;
  int aad_len = 0;
  return ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kEncryptedNonceBytes), nullptr) == 1 &&
         EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
         (!header_is_associated ||
          EVP_EncryptUpdate(ctx.get(), nullptr, &aad_len, bytes_of(out), static_cast<int>(header_bytes)) == 1) &&
         cipher_update(ctx.get(), true, bytes_of(plain), plain.size(), body) &&
         EVP_EncryptFinal_ex(ctx.get(), tag, &final_len) == 1 && final_len == 0 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kEncryptedTagBytes), tag) == 1;
}

// Opens the ciphertext after `header_bytes` of `bytes` (tag at the end) into
// `out`, which holds the body's size and may be the body itself. On failure
// whatever was written to `out` is wiped and the error text returned.
std::optional<std::string> open_after_header(std::string_view bytes, const ProjectKey& key, std::size_t header_bytes,
                                             bool header_is_associated, unsigned char* out) {
  const std::string_view nonce = bytes.substr(header_bytes - kEncryptedNonceBytes, kEncryptedNonceBytes);
  const std::size_t body_size = bytes.size() - header_bytes - kEncryptedTagBytes;
  const std::string_view body = bytes.substr(header_bytes, body_size);
  // GCM_SET_TAG takes a non-const pointer; hand it a copy.
  std::array<unsigned char, kEncryptedTagBytes> tag{};
  std::memcpy(tag.data(), bytes.data() + bytes.size() - kEncryptedTagBytes, tag.size());

  const CipherCtx ctx(EVP_CIPHER_CTX_new());
  int aad_len = 0;
  const bool ready =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kEncryptedNonceBytes), nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), bytes_of(nonce)) == 1 &&
      (!header_is_associated ||
       EVP_DecryptUpdate(ctx.get(), nullptr, &aad_len, bytes_of(bytes), static_cast<int>(header_bytes)) == 1);
  if (!ready) return openssl_error("AES-256-GCM decryption failed");

  std::array<unsigned char, 16> final_block{};  // GCM writes nothing here
  int final_len = 0;
  const bool opened =
      cipher_update(ctx.get(), false, bytes_of(body), body.size(), out) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), final_block.data(), &final_len) == 1 && final_len == 0;
  if (!opened) {
    OPENSSL_cleanse(out, body_size);
    ERR_clear_error();
    return std::string(kWrongPassphrase);
  }
  return std::nullopt;
}

// The checks and key of decrypt_project, then the opening into `out` (the
// body's size, or the body itself). `header_bytes` is set to where the body
// starts once the form is known.
template <class OutFor>
std::optional<std::string> open_sealed(std::string_view bytes, std::string_view passphrase, std::size_t& header_bytes,
                                       const OutFor& out_for) {
  if (!is_encrypted(bytes)) return std::string("Not an encrypted project file");
  ERR_clear_error();
  if (bytes.substr(0, kEncryptedMagicV1.size()) == kEncryptedMagicV1) {
    if (bytes.size() < kEncryptedOverheadBytesV1) return std::string(kWrongPassphrase);
    ProjectKey key;
    if (auto error = derive_key_v1(passphrase, key)) return error;
    header_bytes = kEncryptedMagicV1.size() + kEncryptedNonceBytes;
    return open_after_header(bytes, key, header_bytes, false,
                             out_for(bytes.size() - header_bytes - kEncryptedTagBytes));
  }
  if (bytes.size() < kEncryptedOverheadBytes) return std::string(kWrongPassphrase);
  const auto* header = reinterpret_cast<const std::uint8_t*>(bytes.data()) + kEncryptedMagic.size();
  const ScryptParams params{header[1], header[2], header[3]};
  if (header[0] != kScryptId || !acceptable(params)) return std::string(kWrongPassphrase);
  const ProjectSalt salt = *encrypted_project_salt(bytes);
  const auto key = cached_key(passphrase, salt, params);
  if (!key) return key.error();
  header_bytes = kEncryptedHeaderBytes;
  return open_after_header(bytes, **key, header_bytes, true,
                           out_for(bytes.size() - header_bytes - kEncryptedTagBytes));
}

}  // namespace

// [SECTION] sealing and opening -----------------------------------------------

ProjectKey::~ProjectKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

bool is_encrypted(std::string_view bytes) noexcept {
  const std::string_view head = bytes.substr(0, kEncryptedMagic.size());
  return head.size() == kEncryptedMagic.size() && (head == kEncryptedMagic || head == kEncryptedMagicV1);
}

core::Result<ProjectSalt> new_project_salt() {
  ProjectSalt salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    return core::Failure{openssl_error("The system random source failed")};
  }
  return salt;
}

std::optional<ProjectSalt> encrypted_project_salt(std::string_view bytes) noexcept {
  if (bytes.size() < kEncryptedHeaderBytes || bytes.substr(0, kEncryptedMagic.size()) != kEncryptedMagic) {
    return std::nullopt;
  }
  ProjectSalt salt{};
  std::memcpy(salt.data(), bytes.data() + kEncryptedMagic.size() + 4, salt.size());
  return salt;
}

std::optional<ProjectSalt> encrypted_file_salt(const std::filesystem::path& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::open_c_file(path, "rb"), &std::fclose);
  if (!file) return std::nullopt;
  std::array<char, kEncryptedHeaderBytes> header{};
  const std::size_t got = std::fread(header.data(), 1, header.size(), file.get());
  return encrypted_project_salt(std::string_view(header.data(), got));
}

core::Result<std::shared_ptr<const ProjectKey>> project_key(std::string_view passphrase, const ProjectSalt& salt) {
  ERR_clear_error();
  return cached_key(passphrase, salt, ScryptParams{});
}

core::Result<std::string> encrypt_project(std::string_view plain, std::string_view passphrase) {
  ERR_clear_error();
  const core::Result<ProjectSalt> salt = new_project_salt();
  if (!salt) return core::Failure{salt.error()};
  return encrypt_project(plain, passphrase, *salt);
}

core::Result<std::string> encrypt_project(std::string_view plain, std::string_view passphrase,
                                          const ProjectSalt& salt) {
  ERR_clear_error();
  const auto key = project_key(passphrase, salt);
  if (!key) return core::Failure{key.error()};

  std::string out(kEncryptedOverheadBytes + plain.size(), '\0');
  unsigned char* p = bytes_of(out);
  std::memcpy(p, kEncryptedMagic.data(), kEncryptedMagic.size());
  p += kEncryptedMagic.size();
  *p++ = kScryptId;
  *p++ = kScryptLog2N;
  *p++ = kScryptR;
  *p++ = kScryptP;
  std::memcpy(p, salt.data(), salt.size());
  p += salt.size();
  if (RAND_bytes(p, static_cast<int>(kEncryptedNonceBytes)) != 1) {
    return core::Failure{openssl_error("The system random source failed")};
  }
  if (!seal_after_header(plain, **key, out, kEncryptedHeaderBytes, true)) {
    wipe(out);
    return core::Failure{openssl_error("AES-256-GCM encryption failed")};
  }
  return out;
}

core::Result<std::string> decrypt_project(std::string_view bytes, std::string_view passphrase) {
  std::string plain;
  std::size_t header_bytes = 0;
  const auto out_for = [&plain](std::size_t size) {
    plain.assign(size, '\0');
    return bytes_of(plain);
  };
  if (auto error = open_sealed(bytes, passphrase, header_bytes, out_for)) return core::Failure{std::move(*error)};
  return plain;
}

core::Result<std::string_view> decrypt_project_in_place(std::span<char> bytes, std::string_view passphrase) {
  std::size_t header_bytes = 0;
  std::size_t body_size = 0;
  unsigned char* const base = reinterpret_cast<unsigned char*>(bytes.data());
  const auto out_for = [&](std::size_t size) {
    body_size = size;
    return base + header_bytes;
  };
  const std::string_view view(bytes.data(), bytes.size());
  if (auto error = open_sealed(view, passphrase, header_bytes, out_for)) return core::Failure{std::move(*error)};
  return view.substr(header_bytes, body_size);
}

core::Result<std::string_view> decrypt_project_in_place(std::string& bytes, std::string_view passphrase) {
  return decrypt_project_in_place(std::span<char>(bytes.data(), bytes.size()), passphrase);
}

}  // namespace quorindel::project
