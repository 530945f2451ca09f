// Throughput of our CRC-32 and zlib's crc32() on the same buffers, and their ratio.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "Shared/TarvoCRC32.h"

namespace {
// Best time of each contender over rounds that alternate between them (fair under load), as
// MB/s; each round runs about 64 MB.
template <class A, class B>
void Throughputs(const std::vector<unsigned char>& buffer, A&& a, B&& b, double& speedA, double& speedB,
                 std::uint32_t& sinkA, std::uint32_t& sinkB) {
  // A 64-byte buffer gets 1,048,576 calls a round and the 64 MB one gets a single call; max keeps
  // one call for anything larger. The buffer must not be empty, since its size is the divisor.
  const size_t reps = std::max<size_t>(1, (64u << 20) / buffer.size());
  double bestA = 1e30, bestB = 1e30;
  auto time = [&](auto&& crc, std::uint32_t& sink) {
    const auto start = std::chrono::steady_clock::now();
    // Adding each checksum to the sink gives the calls a result that is used later, so the
    // optimizer cannot drop them.
    for (size_t i = 0; i < reps; ++i) sink += crc(buffer.data(), buffer.size());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (int round = 0; round < 21; ++round) {
    bestA = std::min(bestA, time(a, sinkA));
    bestB = std::min(bestB, time(b, sinkB));
  }
  const double bytes = static_cast<double>(buffer.size()) * static_cast<double>(reps);
  // MB here means 1e6 bytes, while the buffer sizes are powers of two.
  speedA = bytes / bestA / 1e6;
  speedB = bytes / bestB / 1e6;
}
}  // namespace

int main() {
  // The fixed seed gives the same bytes on every run.
  std::mt19937 generator(12345);
  std::uint32_t ours = 0, theirs = 0;
  std::printf("%10s %14s %14s %7s\n", "bytes", "ours MB/s", "zlib MB/s", "ratio");
  for (size_t size : {64u, 1024u, 32768u, 262144u, 4u << 20, 64u << 20}) {
    std::vector<unsigned char> buffer(size);
    for (auto& byte : buffer) byte = static_cast<unsigned char>(generator());
    double a = 0, b = 0;
    Throughputs(
        buffer, [](const unsigned char* p, size_t n) { return CRC32(p, n); },
        [](const unsigned char* p, size_t n) {
          return static_cast<std::uint32_t>(crc32(0, p, static_cast<uInt>(n)));
        },
        a, b, ours, theirs);
    std::printf("%10zu %14.0f %14.0f %7.2f\n", size, a, b, a / b);
  }
  // Both sinks took the same number of calls on the same buffers and wrap alike at 32 bits, so
  // unequal totals mean some checksum differed.
  if (ours != theirs) {
    std::printf("results differ\n");
    return 1;
  }
  return 0;
}
