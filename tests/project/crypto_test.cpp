#include "project/project_crypto.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "support/temp_dir.hpp"

namespace quorindel::project {
namespace {

using testing::ScopedEnv;

constexpr std::string_view kWrong = "Wrong passphrase or damaged file";

const std::string kProjectText =
    "{\n  \"bpm\": 120.0,\n  \"name\": \"Größe ▶\",\n  \"patterns\": [],\n  \"version\": 2\n}";

std::array<unsigned char, 32> sha256(std::string_view bytes) {
  std::array<unsigned char, 32> out{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
  return out;
}

std::string hex(const std::array<unsigned char, 32>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

using Bytes = std::vector<unsigned char>;

const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// AES-256-GCM done here, independently of the code under test.
std::optional<std::string> gcm_open(const unsigned char* key, std::string_view nonce, std::string_view aad,
                                    std::string_view body, std::string_view tag_bytes) {
  std::string plain(body.size(), '\0');
  std::array<unsigned char, 16> tag{};
  std::copy(tag_bytes.begin(), tag_bytes.end(), tag.begin());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  unsigned char final_block[16];
  const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, u8(nonce)) == 1 &&
                  (aad.empty() || EVP_DecryptUpdate(ctx, nullptr, &len, u8(aad), static_cast<int>(aad.size())) == 1) &&
                  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, u8(body),
                                    static_cast<int>(body.size())) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(ctx, final_block, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return plain;
}

// The older form made here: SHA-256(passphrase ‖ salt text) as the key, then
// magic, nonce, ciphertext and tag.
std::string seal_v1(std::string_view plain, std::string_view passphrase,
                    std::string_view salt = kDefaultProjectSalt) {
  const auto key = sha256(std::string(passphrase) + std::string(salt));
  const std::string nonce = "twelve bytes";
  std::string body(plain.size(), '\0');
  std::array<unsigned char, 16> tag{};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), u8(nonce)), 1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(body.data()), &len, u8(plain),
                              static_cast<int>(plain.size())), 1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, tag.data(), &len), 1);
  EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()), 1);
  EVP_CIPHER_CTX_free(ctx);
  return "QRNDENC1" + nonce + body + std::string(reinterpret_cast<const char*>(tag.data()), tag.size());
}

// Opens the written form with scrypt and AES-256-GCM called here: parameters
// at 8..11, salt at 12..27, nonce at 28..39, the 40 header bytes as associated
// data, tag at the end.
std::optional<std::string> open_independently(std::string_view file, std::string_view passphrase) {
  if (file.size() < 56) return std::nullopt;
  std::array<unsigned char, 32> key{};
  const auto* p = u8(file);
  if (EVP_PBE_scrypt(passphrase.data(), passphrase.size(), p + 12, 16, std::uint64_t{1} << p[9], p[10], p[11],
                     std::uint64_t{64} << 20, key.data(), key.size()) != 1) {
    return std::nullopt;
  }
  return gcm_open(key.data(), file.substr(28, 12), file.substr(0, 40), file.substr(40, file.size() - 56),
                  file.substr(file.size() - 16));
}

std::string seal(std::string_view plain, std::string_view passphrase) {
  auto sealed = encrypt_project(plain, passphrase);
  EXPECT_TRUE(sealed.ok()) << (sealed.ok() ? "" : sealed.error());
  return sealed.ok() ? *sealed : std::string();
}

TEST(ProjectCrypto, WrittenLayoutOpensIndependently) {
  const std::string file = seal(kProjectText, "pass");
  ASSERT_EQ(file.size(), kProjectText.size() + 56);
  EXPECT_EQ(file.substr(0, 8), "QRNDENC2");
  EXPECT_EQ(file.substr(8, 4), std::string("\x01\x0F\x08\x01", 4));  // scrypt, N = 2^15, r = 8, p = 1
  const std::optional<ProjectSalt> salt = encrypted_project_salt(file);
  ASSERT_TRUE(salt);
  EXPECT_EQ(std::string(salt->begin(), salt->end()), file.substr(12, 16));
  EXPECT_EQ(open_independently(file, "pass"), kProjectText);
  EXPECT_FALSE(open_independently(file, "pass "));
}

// Each derivation takes a noticeable fraction of a second by design, so the
// tests below derive few keys: most files share one salt.
TEST(ProjectCrypto, FreshSaltPerFileFreshNonceEverySave) {
  const std::string a = seal(kProjectText, "pass");
  const std::string b = seal(kProjectText, "pass");
  EXPECT_NE(a.substr(12, 16), b.substr(12, 16));  // salt
  EXPECT_NE(a.substr(28, 12), b.substr(28, 12));  // nonce
  EXPECT_EQ(decrypt_project(b, "pass").value(), kProjectText);
  const ProjectSalt salt = *encrypted_project_salt(a);
  for (const std::string& text : {kProjectText, std::string(), std::string(100000, 'x')}) {
    // Sealed again under a's salt: same salt, new nonce.
    const std::string again = encrypt_project(text, "pass", salt).value();
    EXPECT_EQ(again.size(), text.size() + kEncryptedOverheadBytes);
    EXPECT_EQ(again.substr(12, 16), a.substr(12, 16));
    EXPECT_NE(again.substr(28, 12), a.substr(28, 12));
    const auto opened = decrypt_project(again, "pass");
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, text);
  }
}

TEST(ProjectCrypto, DerivedKeysAreKeptPerPassphraseAndSalt) {
  const ProjectSalt salt = new_project_salt().value();
  ProjectSalt other_salt = salt;
  other_salt[0] ^= 1;
  const auto first = project_key("pass", salt).value();
  EXPECT_EQ(project_key("pass", salt).value(), first);  // the same key object: no second derivation
  EXPECT_NE(project_key("pass", other_salt).value()->bytes, first->bytes);
  EXPECT_NE(project_key("pass ", salt).value()->bytes, first->bytes);
  // A file sealed with that salt uses that key.
  const std::string file = encrypt_project(kProjectText, "pass", salt).value();
  std::array<unsigned char, 32> key{};
  std::copy(first->bytes.begin(), first->bytes.end(), key.begin());
  EXPECT_EQ(gcm_open(key.data(), std::string_view(file).substr(28, 12), std::string_view(file).substr(0, 40),
                     std::string_view(file).substr(40, file.size() - 56), std::string_view(file).substr(file.size() - 16)),
            kProjectText);
}

TEST(ProjectCrypto, ChangingAnyByteAfterTheMagicFailsTheCheck) {
  const std::string file = seal("{}", "pass");
  for (std::size_t i = 8; i < file.size(); ++i) {
    if (i > 12 && i < 27) continue;  // salt bytes between its first and last: a derivation each
    std::string damaged = file;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    const auto opened = decrypt_project(damaged, "pass");
    ASSERT_FALSE(opened.ok()) << "byte " << i;
    EXPECT_EQ(opened.error(), kWrong) << "byte " << i;
  }
  // Cut off, or only the header.
  for (std::size_t size : {file.size() - 1, std::size_t{56}, std::size_t{55}, std::size_t{40}, std::size_t{8}}) {
    const auto opened = decrypt_project(std::string_view(file).substr(0, size), "pass");
    ASSERT_FALSE(opened.ok()) << size;
    EXPECT_EQ(opened.error(), kWrong) << size;
  }
  std::string no_magic = file;
  no_magic[0] = 'X';
  EXPECT_EQ(decrypt_project(no_magic, "pass").error(), "Not an encrypted project file");
  EXPECT_EQ(decrypt_project(kProjectText, "pass").error(), "Not an encrypted project file");
}

// Parameters from a crafted file are bounded before anything is derived: a
// file asking for 2^30 x 255 x 255 scrypt work fails at once.
TEST(ProjectCrypto, HostileDerivationParametersAreRefused) {
  const std::string file = seal("{}", "pass");
  const std::string cases[] = {
      std::string("\x01\x1E\xFF\xFF", 4),  // N = 2^30, r = p = 255
      std::string("\x01\x11\x08\x01", 4),  // four times the memory
      std::string("\x01\x0F\x08\x11", 4),  // seventeen times the work
      std::string("\x01\x00\x08\x01", 4),  // N = 1
      std::string("\x01\x0F\x00\x01", 4),  // r = 0
      std::string("\x02\x0F\x08\x01", 4),  // unknown derivation
  };
  for (const std::string& params : cases) {
    std::string crafted = file;
    crafted.replace(8, 4, params);
    EXPECT_EQ(decrypt_project(crafted, "pass").error(), kWrong);
  }
}

TEST(ProjectCrypto, PassphraseBytesAreUsedExactlyAsTyped) {
  const std::string file = seal(kProjectText, "pass");
  for (std::string_view other : {"pass ", ""}) {
    const auto opened = decrypt_project(file, other);
    ASSERT_FALSE(opened.ok()) << "'" << other << "'";
    EXPECT_EQ(opened.error(), kWrong);
  }
  // Non-ASCII: derived from its UTF-8 bytes, with no Unicode normalisation,
  // so a precomposed "ä" and "a" + combining diaeresis are different passphrases.
  const std::string composed = "p\xC3\xA4ss";
  const std::string decomposed = "pa\xCC\x88ss";
  const std::string file2 = seal(kProjectText, composed);
  EXPECT_EQ(open_independently(file2, composed), kProjectText);
  EXPECT_EQ(decrypt_project(file2, composed).value(), kProjectText);
  EXPECT_EQ(decrypt_project(file2, decomposed).error(), kWrong);
}

TEST(ProjectCrypto, IsEncryptedLooksOnlyAtTheEightMagicBytes) {
  EXPECT_FALSE(is_encrypted(""));
  EXPECT_FALSE(is_encrypted("QRNDENC"));
  EXPECT_TRUE(is_encrypted("QRNDENC1"));
  EXPECT_TRUE(is_encrypted("QRNDENC2"));
  EXPECT_TRUE(is_encrypted("QRNDENC1{\"bpm\": 1}"));
  EXPECT_FALSE(is_encrypted("qrndenc1"));
  EXPECT_FALSE(is_encrypted("QRNDENC3"));
  EXPECT_FALSE(is_encrypted(" QRNDENC1"));
  EXPECT_FALSE(is_encrypted(kProjectText));
}

// Files in the older form still open, with its derivation and the salt setting.
TEST(ProjectCrypto, OlderFormStillOpens) {
  // SHA-256("pass" ‖ "amber_lantern_vault_key"), computed outside the program.
  EXPECT_EQ(hex(sha256("passamber_lantern_vault_key")),
            "60391a007895525cc2309b4119abba4f5b765a5b13bb7f9fe4dc3ddc544a5ae3");
  const std::string file = seal_v1(kProjectText, "pass");
  EXPECT_TRUE(is_encrypted(file));
  EXPECT_FALSE(encrypted_project_salt(file));
  EXPECT_EQ(decrypt_project(file, "pass").value(), kProjectText);
  EXPECT_EQ(decrypt_project(file, "pass ").error(), kWrong);
  for (std::size_t i = 8; i < file.size(); i += 7) {
    std::string damaged = file;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    EXPECT_EQ(decrypt_project(damaged, "pass").error(), kWrong) << i;
  }
  EXPECT_EQ(decrypt_project(std::string_view(file).substr(0, 35), "pass").error(), kWrong);

  const std::string salted = seal_v1(kProjectText, "pass", "another_salt");
  EXPECT_EQ(decrypt_project(salted, "pass").error(), kWrong);
  {
    const ScopedEnv salt(kProjectSaltSetting, "another_salt");
    EXPECT_EQ(decrypt_project(salted, "pass").value(), kProjectText);
  }
  // An empty setting counts as unset: the built-in salt.
  const ScopedEnv empty(kProjectSaltSetting, "");
  EXPECT_EQ(decrypt_project(file, "pass").value(), kProjectText);
}

}  // namespace
}  // namespace quorindel::project

namespace quorindel::project {
namespace {

// Opening in place (the project reader's way) agrees with the copying form on
// every file, right or damaged, and leaves no plaintext behind on failure.
TEST(ProjectCrypto, OpeningInPlaceAgreesWithTheCopyingForm) {
  const std::string v2 = seal(kProjectText, "pass");
  const std::string v1 = seal_v1(kProjectText, "pass");
  std::string body_damaged = v2;
  body_damaged[60] = static_cast<char>(body_damaged[60] ^ 0x01);
  std::string tag_damaged = v1;
  tag_damaged.back() = static_cast<char>(tag_damaged.back() ^ 0x01);
  const struct {
    std::string file;
    std::string passphrase;
  } cases[] = {
      {v2, "pass"},          {v1, "pass"},         {v2, "pass "},        {v1, ""},
      {body_damaged, "pass"}, {tag_damaged, "pass"}, {v2.substr(0, 55), "pass"}, {v2.substr(0, v2.size() - 1), "pass"},
      {kProjectText, "pass"}, {seal("", "pass"), "pass"},
  };
  for (const auto& c : cases) {
    const core::Result<std::string> copied = decrypt_project(c.file, c.passphrase);
    std::string buffer = c.file;
    const core::Result<std::string_view> in_place = decrypt_project_in_place(buffer, c.passphrase);
    ASSERT_EQ(in_place.ok(), copied.ok()) << c.file.size();
    if (copied.ok()) {
      EXPECT_EQ(*in_place, *copied);
      EXPECT_TRUE(in_place->empty() || (in_place->data() >= buffer.data() &&
                                        in_place->data() + in_place->size() <= buffer.data() + buffer.size()));
    } else {
      EXPECT_EQ(in_place.error(), copied.error());
      if (c.file != kProjectText) {
        EXPECT_EQ(buffer.find("bpm"), std::string::npos) << "plaintext left after " << in_place.error();
      }
    }
  }
}

}  // namespace
}  // namespace quorindel::project
