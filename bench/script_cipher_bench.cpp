// Deciphering a 1 MiB script with the script cipher against the floor it cannot beat: a raw
// AES-128-CBC decrypt of the same bytes plus one UTF-8 validation pass. Prints the ratio of
// the two mean times at the end of the run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "app/crypto/crypt_utils.h"
#include "bench/ratio_reporter.h"
#include "engine/text/utf.h"

namespace {

// AES-128-CBC takes a 16-byte key and a 16-byte IV. The raw side hands OpenSSL bare pointers
// without lengths, so a shorter vector here would be read past its end.
const std::vector<uint8_t> kKey(16, '3');
const std::vector<uint8_t> kIv(16, '7');

// Encrypts once, on the first call, and both benchmarks then share the same bytes. They call it
// before their loops, which keeps the encryption off the clock.
const std::vector<uint8_t>& Cipher() {
  static const std::vector<uint8_t> cipher = [] {
    std::string script;
    for (int i = 0; script.size() < (1u << 20); ++i) {
      // Mixes ASCII with three-byte characters, so the UTF-8 check also has multi-byte sequences
      // to work through.
      script += "local value" + std::to_string(i) +
                " = { name = \"條目\", count = " + std::to_string(i * 3) + " } -- 註解\n";
    }
    // The loop stops at the first line that reaches 1 MiB, usually a little beyond it; this cuts
    // the text to exactly 1,048,576 bytes.
    script.resize(1u << 20);
    script.back() = '\n';
    return *CryptUtils::EnCrypt({reinterpret_cast<const uint8_t*>(script.data()), script.size()},
                                kKey, kIv);
  }();
  return cipher;
}

void BM_ScriptDeCrypt(benchmark::State& state) {
  const auto& cipher = Cipher();
  for (auto _ : state) {
    auto plain = CryptUtils::DeCrypt(cipher, kKey, kIv);
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cipher.size()));
}
BENCHMARK(BM_ScriptDeCrypt)->Unit(benchmark::kMicrosecond);

void BM_RawDecryptAndValidate(benchmark::State& state) {
  const auto& cipher = Cipher();
  for (auto _ : state) {
    // OpenSSL asks for room for one extra block beyond the input when decrypting, hence the 16
    // spare bytes.
    std::vector<uint8_t> plain(cipher.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int tail = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey.data(), kIv.data());
    EVP_DecryptUpdate(ctx, plain.data(), &n, cipher.data(), static_cast<int>(cipher.size()));
    // With padding on, Update holds back the last block and Final writes what is left of it after
    // the padding. For 40 plain bytes padded to 48, Update gives 32 and Final 8, so n + tail is
    // the plain length.
    EVP_DecryptFinal_ex(ctx, plain.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    plain.resize(static_cast<size_t>(n + tail));
    bool valid = vorta::text::IsValidUtf8(
        std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    // Without this use of the result, the compiler could drop the validation pass and the floor
    // would look too fast.
    benchmark::DoNotOptimize(valid);
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cipher.size()));
}
BENCHMARK(BM_RawDecryptAndValidate)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter({{"BM_ScriptDeCrypt", "BM_RawDecryptAndValidate",
                                          "script cipher / raw decrypt + UTF-8 check (target "
                                          "within 1.2x)"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
