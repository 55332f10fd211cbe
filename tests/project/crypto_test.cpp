#include "project/project_crypto.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Opens the encrypted layout with a key derived here, independently of the
// code under test: SHA-256(passphrase ‖ salt), nonce at 8..19, tag at the end.
std::optional<std::string> open_independently(std::string_view file, std::string_view passphrase,
                                              std::string_view salt = kDefaultProjectSalt) {
  const auto key = sha256(std::string(passphrase) + std::string(salt));
  if (file.size() < 36) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(file.data());
  const int body = static_cast<int>(file.size() - 36);
  std::string plain(static_cast<std::size_t>(body), '\0');
  std::array<unsigned char, 16> tag{};
  std::copy(data + 20 + body, data + 36 + body, tag.begin());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  unsigned char final_block[16];
  const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), data + 8) == 1 &&
                  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, data + 20, body) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(ctx, final_block, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return plain;
}

std::string seal(std::string_view plain, std::string_view passphrase) {
  auto sealed = encrypt_project(plain, passphrase);
  EXPECT_TRUE(sealed.ok()) << (sealed.ok() ? "" : sealed.error());
  return sealed.ok() ? *sealed : std::string();
}

TEST(ProjectCrypto, KeyDerivationKnownAnswerAndIndependentOpening) {
  // SHA-256("pass" ‖ "amber_lantern_vault_key"), computed outside the program.
  EXPECT_EQ(hex(sha256("passamber_lantern_vault_key")),
            "60391a007895525cc2309b4119abba4f5b765a5b13bb7f9fe4dc3ddc544a5ae3");
  const std::string file = seal(kProjectText, "pass");
  EXPECT_EQ(file.substr(0, 8), "QRNDENC1");
  EXPECT_EQ(open_independently(file, "pass"), kProjectText);
}

TEST(ProjectCrypto, RoundTripsAndEverySaveHasAFreshNonce) {
  for (const std::string& text : {kProjectText, std::string(), std::string(100000, 'x')}) {
    const std::string a = seal(text, "pass");
    const std::string b = seal(text, "pass");
    EXPECT_EQ(a.size(), text.size() + 36);
    EXPECT_EQ(b.size(), text.size() + 36);
    EXPECT_NE(a.substr(8, 12), b.substr(8, 12));
    EXPECT_NE(a, b);
    const auto opened = decrypt_project(a, "pass");
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, text);
    EXPECT_EQ(decrypt_project(b, "pass").value(), text);
  }
}

TEST(ProjectCrypto, ChangingAnyByteAfterTheMagicFailsTheCheck) {
  const std::string file = seal(kProjectText, "pass");
  for (std::size_t i = 8; i < file.size(); ++i) {
    std::string damaged = file;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    const auto opened = decrypt_project(damaged, "pass");
    ASSERT_FALSE(opened.ok()) << "byte " << i;
    EXPECT_EQ(opened.error(), kWrong) << "byte " << i;
  }
  // Cut off, or only the header.
  for (std::size_t size : {file.size() - 1, std::size_t{36}, std::size_t{35}, std::size_t{20}, std::size_t{8}}) {
    const auto opened = decrypt_project(std::string_view(file).substr(0, size), "pass");
    ASSERT_FALSE(opened.ok()) << size;
    EXPECT_EQ(opened.error(), kWrong) << size;
  }
  std::string no_magic = file;
  no_magic[0] = 'X';
  EXPECT_EQ(decrypt_project(no_magic, "pass").error(), "Not an encrypted project file");
  EXPECT_EQ(decrypt_project(kProjectText, "pass").error(), "Not an encrypted project file");
}

TEST(ProjectCrypto, PassphraseBytesAreUsedExactlyAsTyped) {
  const std::string file = seal(kProjectText, "pass");
  for (std::string_view other : {"Pass", "pass ", " pass", "pas", "", "pass\n"}) {
    const auto opened = decrypt_project(file, other);
    ASSERT_FALSE(opened.ok()) << "'" << other << "'";
    EXPECT_EQ(opened.error(), kWrong);
  }
  // A trailing space is part of the key, on both sides.
  const std::string spaced = seal(kProjectText, "pass ");
  EXPECT_EQ(open_independently(spaced, "pass "), kProjectText);
  EXPECT_FALSE(open_independently(spaced, "pass"));
  EXPECT_EQ(decrypt_project(spaced, "pass ").value(), kProjectText);

  // Non-ASCII: hashed as its UTF-8 bytes, with no Unicode normalisation, so a
  // precomposed "ä" and "a" + combining diaeresis are different passphrases.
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
  EXPECT_TRUE(is_encrypted("QRNDENC1{\"bpm\": 1}"));
  EXPECT_FALSE(is_encrypted("qrndenc1"));
  EXPECT_FALSE(is_encrypted("QRNDENC2"));
  EXPECT_FALSE(is_encrypted(" QRNDENC1"));
  EXPECT_FALSE(is_encrypted(kProjectText));
}

TEST(ProjectCrypto, SaltSettingChangesTheKey) {
  std::string file;
  {
    const ScopedEnv salt(kProjectSaltSetting, "another_salt");
    file = seal(kProjectText, "pass");
    EXPECT_EQ(decrypt_project(file, "pass").value(), kProjectText);
  }
  EXPECT_EQ(open_independently(file, "pass", "another_salt"), kProjectText);
  EXPECT_FALSE(open_independently(file, "pass"));
  EXPECT_EQ(decrypt_project(file, "pass").error(), kWrong);
  // An empty setting counts as unset: the built-in salt.
  const ScopedEnv empty(kProjectSaltSetting, "");
  EXPECT_EQ(open_independently(seal(kProjectText, "pass"), "pass"), kProjectText);
}

}  // namespace
}  // namespace quorindel::project
