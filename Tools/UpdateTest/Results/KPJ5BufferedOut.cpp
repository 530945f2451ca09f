// Buffered text output.
#include "Tools/UpdateTest/Results/KPJ5BufferedOut.h"

// Gathers text in a buffer and passes it to the target when the next piece would overflow it or on
// Flush, which must end the use.
TKPJ5BufferedOut::TKPJ5BufferedOut(TStream& target, size_t capacity) : FTarget(target), FCapacity(capacity) {
  FBuffer.reserve(capacity);
}

TKPJ5BufferedOut& TKPJ5BufferedOut::operator<<(std::string_view bytes) {
  if (FBuffer.size() + bytes.size() > FCapacity) {
    // Held bytes go first, so a piece written straight through cannot overtake them.
    Flush();
    // What would not fit an empty buffer goes straight through.
    if (bytes.size() >= FCapacity) {
      FTarget.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      return *this;
    }
  }
  FBuffer.append(bytes);
  return *this;
}

void TKPJ5BufferedOut::Flush() {
  if (FBuffer.empty()) return;
  FTarget.WriteBuffer(FBuffer.data(), static_cast<std::int64_t>(FBuffer.size()));
  FBuffer.clear();
}
