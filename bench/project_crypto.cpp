// Sealing a large project saved again under its own salt (the key comes from
// the cache: AES-256-GCM over a 10 MB text), the opening check for the same
// file, and the key derivation a new salt or passphrase pays once.

#include <benchmark/benchmark.h>

#include <string>

#include "project/project_crypto.hpp"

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

}  // namespace
