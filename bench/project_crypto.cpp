// Sealing a large project saved again under its own salt (the key comes from
// the cache: AES-256-GCM over a 10 MB text), the opening check for the same
// file, and the key derivation a new salt or passphrase pays once.
//
// BM_OpenEncryptedVsEvp/<MB>: opening a sealed project of about 1, 10 and
// 85 MB (load_state_from_path_with_passphrase, the key already in the cache)
// minus the plain open of the same project is decryption's share; the peer is
// AES-256-GCM through OpenSSL's EVP over the same sealed bytes. Counters:
// "share_ms", "evp_ms" and "evp_over_share" (goal: at least 0.8), with
// "sealed_ms", "plain_ms" and "derive_ms" (a fresh derivation, left out);
// "in_place_ms" and "evp_over_in_place" time the opening alone on the bytes
// in memory.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "large_project.hpp"
#include "platform/files.hpp"
#include "project/project_crypto.hpp"
#include "project/project_reader.hpp"
#include "project/project_writer.hpp"

namespace {

std::string project_text(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) text += "      \"start_beat\": 0.800000011920929,\n";
  text.resize(bytes);
  return text;
}

void BM_EncryptProject10MB(benchmark::State& state) {
  const std::string text = project_text(10u << 20);
  const auto salt = quorindel::project::new_project_salt().value();
  (void)quorindel::project::project_key("correct horse battery staple", salt);  // derived before timing
  for (auto _ : state) {
    auto sealed = quorindel::project::encrypt_project(text, "correct horse battery staple", salt);
    benchmark::DoNotOptimize(sealed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_EncryptProject10MB)->Unit(benchmark::kMillisecond);

void BM_DecryptProject10MB(benchmark::State& state) {
  const std::string text = project_text(10u << 20);
  const std::string sealed = quorindel::project::encrypt_project(text, "correct horse battery staple").value();
  for (auto _ : state) {
    auto opened = quorindel::project::decrypt_project(sealed, "correct horse battery staple");
    benchmark::DoNotOptimize(opened);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecryptProject10MB)->Unit(benchmark::kMillisecond);

void BM_EncryptSmallProject(benchmark::State& state) {
  const std::string text = project_text(4096);
  const auto salt = quorindel::project::new_project_salt().value();
  (void)quorindel::project::project_key("pass", salt);  // derived before timing
  for (auto _ : state) {
    auto sealed = quorindel::project::encrypt_project(text, "pass", salt);
    benchmark::DoNotOptimize(sealed);
  }
}
BENCHMARK(BM_EncryptSmallProject)->Unit(benchmark::kMicrosecond);

// A new salt every time: the scrypt derivation itself.
void BM_DeriveProjectKey(benchmark::State& state) {
  for (auto _ : state) {
    const auto salt = quorindel::project::new_project_salt().value();
    auto key = quorindel::project::project_key("correct horse battery staple", salt);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_DeriveProjectKey)->Unit(benchmark::kMillisecond);

// AES-256-GCM opening of `sealed` (header, body, tag) with OpenSSL's EVP
// calls alone: the peer form. The header is the associated data.
bool evp_open(const std::string& sealed, const unsigned char* key, std::string& plain) {
  constexpr std::size_t kHeader = quorindel::project::kEncryptedHeaderBytes;
  constexpr std::size_t kNonce = quorindel::project::kEncryptedNonceBytes;
  constexpr std::size_t kTag = quorindel::project::kEncryptedTagBytes;
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  const std::size_t body = sealed.size() - kHeader - kTag;
  plain.resize(body);
  std::array<unsigned char, kTag> tag{};
  std::memcpy(tag.data(), bytes + sealed.size() - kTag, kTag);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonce), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, bytes + kHeader - kNonce) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &len, bytes, static_cast<int>(kHeader)) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, bytes + kHeader,
                              static_cast<int>(body)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag), tag.data()) == 1;
  unsigned char last[16];
  ok = ok && EVP_DecryptFinal_ex(ctx, last, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

void BM_OpenEncryptedVsEvp(benchmark::State& state) {
  namespace fs = std::filesystem;
  using namespace quorindel;
  const std::string passphrase = "correct horse battery staple";
  // About 1, 10 and 85 MB of project text.
  const int mb = static_cast<int>(state.range(0));
  const model::SequencerState doc = mb >= 85 ? bench::large_document() : bench::large_document(mb * 3 - mb / 2 + 2, mb / 8);
  const std::string stem = "quorindel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(mb);
  const fs::path plain_path = fs::temp_directory_path() / (stem + ".plain.quorindel");
  const fs::path sealed_path = fs::temp_directory_path() / (stem + ".sealed.quorindel");
  if (!project::save_state_to_path(plain_path, doc) ||
      !project::save_state_to_path_with_options(sealed_path, doc, {passphrase, true})) {
    state.SkipWithError("could not write the files");
    return;
  }
  const std::string sealed = platform::read_file(sealed_path).value();
  const auto salt = project::encrypted_project_salt(sealed).value();
  const auto key = project::project_key(passphrase, salt).value();  // cached from the save
  const auto derive_start = std::chrono::steady_clock::now();
  (void)project::project_key(passphrase + " ", salt);  // a derivation of the same cost
  const double derive_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - derive_start).count();

  using Clock = std::chrono::steady_clock;
  double sealed_s = 0.0;
  double plain_s = 0.0;
  double evp_s = 0.0;
  std::string opened;
  std::string buffer;
  double in_place_s = 0.0;
  const auto open_sealed = [&] {
    model::SequencerState loaded;
    if (!project::load_state_from_path_with_passphrase(sealed_path, loaded, passphrase)) {
      state.SkipWithError("the sealed project did not open");
    }
    benchmark::DoNotOptimize(loaded.patterns.data());
  };
  const auto open_plain = [&] {
    model::SequencerState loaded;
    if (!project::load_state_from_path(plain_path, loaded)) state.SkipWithError("the project did not open");
    benchmark::DoNotOptimize(loaded.patterns.data());
  };
  bool sealed_first = true;
  for (auto _ : state) {
    // The two opens take turns going first, so neither gains from the other's
    // warm caches and heap.
    const auto t0 = Clock::now();
    if (sealed_first) {
      open_sealed();
    } else {
      open_plain();
    }
    const auto t1 = Clock::now();
    if (sealed_first) {
      open_plain();
    } else {
      open_sealed();
    }
    const auto t2 = Clock::now();
    if (!evp_open(sealed, key->bytes.data(), opened)) state.SkipWithError("EVP did not open the bytes");
    benchmark::DoNotOptimize(opened.data());
    const auto t3 = Clock::now();
    buffer = sealed;
    const auto t4 = Clock::now();
    if (!project::decrypt_project_in_place(buffer, passphrase)) state.SkipWithError("in-place opening failed");
    const auto t5 = Clock::now();
    in_place_s += std::chrono::duration<double>(t5 - t4).count();
    sealed_s += std::chrono::duration<double>(sealed_first ? t1 - t0 : t2 - t1).count();
    plain_s += std::chrono::duration<double>(sealed_first ? t2 - t1 : t1 - t0).count();
    evp_s += std::chrono::duration<double>(t3 - t2).count();
    sealed_first = !sealed_first;
  }
  const double n = static_cast<double>(state.iterations());
  const double share_s = (sealed_s - plain_s) / n;
  state.counters["sealed_MB"] = static_cast<double>(sealed.size()) / 1e6;
  state.counters["sealed_ms"] = 1e3 * sealed_s / n;
  state.counters["plain_ms"] = 1e3 * plain_s / n;
  state.counters["share_ms"] = 1e3 * share_s;
  state.counters["evp_ms"] = 1e3 * evp_s / n;
  state.counters["evp_over_share"] = (evp_s / n) / share_s;
  state.counters["derive_ms"] = 1e3 * derive_s;
  // The opening alone (decrypt_project_in_place on the file's bytes in memory).
  state.counters["in_place_ms"] = 1e3 * in_place_s / n;
  state.counters["evp_over_in_place"] = evp_s / in_place_s;
  fs::remove(plain_path);
  fs::remove(sealed_path);
}
BENCHMARK(BM_OpenEncryptedVsEvp)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_OpenEncryptedVsEvp)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenEncryptedVsEvp)->Arg(85)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
