// EncipherData in key modes 1 and 2, chain mode 1, on 64 MiB, beside
// OpenSSL's EVP DES-EDE-CBC / DES-EDE3-CBC on the same data in the same run.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "crypto/des.h"

namespace {

// 64 << 20 is 67,108,864 bytes, a whole number of 8-byte DES blocks.
constexpr std::size_t kSize = 64u << 20;

// The buffer is filled with random bytes once, on the first call, and both benchmarks share it, so
// they encipher identical input.
const varnok64::Bytes& Data() {
  static const varnok64::Bytes data = [] {
    varnok64::Bytes d(kSize);
    RAND_bytes(d.data(), static_cast<int>(d.size()));
    return d;
  }();
  return data;
}

void Ours(benchmark::State& state) {
  // The key mode (1 or 2) comes from the Arg values of the registration below.
  const auto keyMode = static_cast<std::uint8_t>(state.range(0));
  // This is the same 24-byte key the OpenSSL benchmark uses.
  const std::uint8_t key[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  const std::uint8_t iv[8] = {};
  // The extra 8 bytes hold the padding block: PKCS #5 on input that is a multiple of 8 adds a full
  // 8-byte block.
  varnok64::Bytes out(kSize + 8);
  for (auto _ : state) {
    // The length goes in by pointer, so it is reset to kSize before every call.
    int32_t length = static_cast<int32_t>(kSize);
    if (varnok64::EncipherData(key, &length, Data().data(), out.data(), keyMode, varnok64::kChainCbcPadded,
                               varnok64::kPadPkcs5, iv) != 0) {
      state.SkipWithError("cipher failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts input bytes only, not the added padding block.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void OpenSsl(benchmark::State& state) {
  // Arg 1 picks two-key EDE, which uses the first 16 key bytes; anything else picks three-key
  // EDE3. This matches key modes 1 and 2 of the other benchmark.
  const EVP_CIPHER* alg = state.range(0) == 1 ? EVP_des_ede_cbc() : EVP_des_ede3_cbc();
  const std::uint8_t key[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  const std::uint8_t iv[8] = {};
  varnok64::Bytes out(kSize + 8);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  for (auto _ : state) {
    int l1 = 0, l2 = 0;
    // The context is re-initialised with the same key and IV on every pass, so each pass enciphers
    // from the same starting IV. Default EVP padding is on, so the final call writes the 8-byte
    // padding block at out + l1.
    if (EVP_EncryptInit_ex(ctx.get(), alg, nullptr, key, iv) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data(), &l1, Data().data(), static_cast<int>(kSize)) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + l1, &l2) != 1) {
      state.SkipWithError("cipher failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

}  // namespace

BENCHMARK(Ours)->Name("EncipherData/keyMode")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSsl)->Name("OpenSSL_EVP_DES_EDE_CBC/keyMode")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
