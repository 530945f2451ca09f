// Throughput of the cipher: one block, a 1 MiB buffer, and a password-sized string (which
// includes building both key schedules).
#include <benchmark/benchmark.h>

#include "Shared/TarvoCipher.h"

namespace {

// Times the bare block cipher and EncryptString under one fixed key. The block case builds its key
// schedule once, ahead of the timed loop, while the string cases pass the key with each call. The
// first two also report bytes per second; the password case gives only time per call.
const TTripleDESKey BenchKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01};

void BM_TripleDESBlock(benchmark::State& state) {
  const TTripleDESKeySchedule schedule(BenchKey);
  std::uint64_t block = 0x0123456789ABCDEF;
  for (auto _ : state) {
    // Each result is the next input, so an encryption must wait for the one before it and the loop
    // measures latency.
    block = schedule.Encrypt(block);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}
BENCHMARK(BM_TripleDESBlock);

void BM_EncryptStringMiB(benchmark::State& state) {
  const Text data(1 << 20, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(EncryptString(data, BenchKey, true));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_EncryptStringMiB);

void BM_EncryptPasswordSized(benchmark::State& state) {
  const Text password = "project password";
  for (auto _ : state) benchmark::DoNotOptimize(EncryptString(password, BenchKey, true));
}
BENCHMARK(BM_EncryptPasswordSized);

}  // namespace

BENCHMARK_MAIN();
