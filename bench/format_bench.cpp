// Format's cost per call against the two-pass way (measure with vsnprintf, then write), on a
// report line and on a result longer than Format's stack buffer.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "Platform/Text.h"

namespace {
__attribute__((format(printf, 1, 2))) Text TwoPasses(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  Text result;
  if (length > 0) {
    result.resize(static_cast<size_t>(length));
    std::vsnprintf(result.data(), result.size() + 1, format, again);
  }
  va_end(again);
  return result;
}

// Best nanoseconds per call over rounds that alternate between the two (fair under load).
template <class A, class B>
void Compare(const char* what, A&& a, B&& b) {
  constexpr int kCalls = 200000;
  double bestA = 1e30, bestB = 1e30;
  size_t sink = 0;
  auto time = [&](auto&& call) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) sink += call(i).size();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCalls;
  };
  for (int round = 0; round < 11; ++round) {
    bestA = std::min(bestA, time(a));
    bestB = std::min(bestB, time(b));
  }
  std::printf("%-24s %10.0f %12.0f %7.2f   (%zu)\n", what, bestA, bestB, bestB / bestA, sink);
}
}  // namespace

int main() {
  const Text project = "单位工程/01-住宅楼土建-总价相同.KPJ5";
  const Text long_(700, 'x');
  std::printf("%-24s %10s %12s %7s\n", "result", "Format ns", "two passes ns", "ratio");
  Compare(
      "report line",
      [&](int i) { return Format("工程：【%s】 第%d项 差额 %.2f", project, i, i * 0.25); },
      [&](int i) { return TwoPasses("工程：【%s】 第%d项 差额 %.2f", project.c_str(), i, i * 0.25); });
  Compare(
      "over 512 bytes", [&](int i) { return Format("%s %d", long_, i); },
      [&](int i) { return TwoPasses("%s %d", long_.c_str(), i); });
  return 0;
}
