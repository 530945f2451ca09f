// The data descriptor search for streamed entries: a forward scan for a signed descriptor
// whose compressed size is its distance from the data, then the end of a deflate stream.
#include <algorithm>
#include <cstring>

#include "Shared/TarvoZipCodecs.h"
#include "Shared/TarvoZipFileImpl.h"

using namespace ZipLayout;

namespace {
constexpr std::int64_t kScanChunk = 64 * 1024;
constexpr std::int64_t kLongestDescriptor = 24;
constexpr std::int64_t kBudgetSlack = 1 << 20;

// Restores the stream's position when the search ends, however it ends.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TStream& stream) : FStream(stream), FPosition(stream.Position()) {}
  ~TPositionKeeper() { FStream.Seek(FPosition, soBeginning); }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  TStream& FStream;
  std::int64_t FPosition;
};

// The descriptor at `bytes` (signature first) read in one width, if `available` bytes hold it;
// its data would begin `DataLength` bytes before it.
bool ReadSigned(const std::uint8_t* bytes, std::int64_t available, bool wide,
                TZipDescriptorLocator::TDescriptor& found) {
  const std::int64_t length = wide ? 24 : 16;
  if (available < length) return false;
  found.Length = length;
  found.CRC = Get32(bytes + 4);
  found.CompressedSize = wide ? Get64(bytes + 8) : Get32(bytes + 8);
  found.UncompressedSize = wide ? Get64(bytes + 16) : Get32(bytes + 12);
  found.DataLength = static_cast<std::int64_t>(std::min<std::uint64_t>(found.CompressedSize, INT64_MAX));
  return true;
}
}  // namespace

TZipDescriptorLocator::TZipDescriptorLocator(TStream& stream, const TZipInflateLimit& limit)
    : FStream(stream),
      FSize(stream.Size()),
      FLimit(limit),
      FFrontierBudget(FSize + kBudgetSlack),
      FRescanBudget(2 * FSize + kBudgetSlack),
      FInflateBudget(FSize + kBudgetSlack) {}

TZipDescriptorLocator::~TZipDescriptorLocator() = default;

std::int64_t TZipDescriptorLocator::Scan(std::int64_t from, std::int64_t dataStart, std::int64_t& budget,
                                         bool record) {
  if (FInput.size() < static_cast<size_t>(kScanChunk + kLongestDescriptor))
    FInput.resize(static_cast<size_t>(kScanChunk + kLongestDescriptor));
  auto* bytes = reinterpret_cast<std::uint8_t*>(FInput.data());
  // The budget pays for the distance the scan moves. Reads grow from 1 KiB, so that the
  // descriptor of a short entry costs a short read.
  const auto stop = [&](std::int64_t at) {
    budget -= at - from;
    return at;
  };
  std::int64_t chunk = 1024;
  std::int64_t chunkStart = from;  // the source position of bytes[0]
  std::int64_t filled = 0;
  FStream.Seek(from, soBeginning);
  for (;;) {
    if (chunkStart - from >= budget) return stop(chunkStart);
    const std::int64_t got = std::max<std::int64_t>(FStream.Read(bytes + filled, chunk), 0);
    filled += got;
    const bool atEnd = got < chunk;
    // Positions whose longest descriptor is complete here, or every one at the end.
    const std::int64_t last = atEnd ? filled - 4 : filled - kLongestDescriptor;
    for (std::int64_t i = 0; i <= last; ++i) {
      const void* hit = std::memchr(bytes + i, 'P', static_cast<size_t>(last - i + 1));
      if (!hit) break;
      i = static_cast<const std::uint8_t*>(hit) - bytes;
      if (Get32(bytes + i) != kDescriptorSignature) continue;
      const std::int64_t position = chunkStart + i;
      bool forThisEntry = false;
      for (const bool wide : {false, true}) {
        TDescriptor descriptor;
        if (!ReadSigned(bytes + i, filled - i, wide, descriptor)) continue;
        const std::int64_t start = position - descriptor.DataLength;
        if (start < dataStart || (!record && start != dataStart)) continue;
        auto slot = FPending.find(start);
        if (slot == FPending.end()) {
          if (FPending.size() >= kMaxPending && start != dataStart) {
            FOverflowed = true;
            continue;
          }
          slot = FPending.emplace(start, TCandidates()).first;
        }
        // The first descriptor of each width wins.
        if (wide ? slot->second.HasWide : slot->second.HasNarrow) continue;
        (wide ? slot->second.Wide : slot->second.Narrow) = descriptor;
        (wide ? slot->second.HasWide : slot->second.HasNarrow) = true;
        forThisEntry = forThisEntry || start == dataStart;
      }
      if (forThisEntry) return stop(position + 1);
    }
    if (atEnd) return stop(chunkStart + filled);
    // Keep the bytes not yet looked at: a descriptor may straddle the chunk boundary.
    const std::int64_t looked = std::max<std::int64_t>(last + 1, 0);
    std::memmove(bytes, bytes + looked, static_cast<size_t>(filled - looked));
    chunkStart += looked;
    filled -= looked;
    chunk = std::min(chunk * 2, kScanChunk);
  }
}

bool TZipDescriptorLocator::Take(std::int64_t dataStart, bool zip64, TDescriptor& found) {
  const auto slot = FPending.find(dataStart);
  if (slot == FPending.end()) return false;
  // The entry's own width first: a 24-byte descriptor also reads as a 16-byte one.
  const TCandidates& c = slot->second;
  found = (zip64 ? c.HasWide : !c.HasNarrow) ? c.Wide : c.Narrow;
  FPending.erase(slot);
  return true;
}

TZipDescriptorLocator::TResult TZipDescriptorLocator::FindAfterDeflateStream(std::int64_t dataStart,
                                                                             bool zip64, TDescriptor& found) {
  if (!FInflater) FInflater = CreateInflater();
  if (FOutput.size() < 64 * 1024) FOutput.resize(64 * 1024);
  TZipDecoder& inflater = *FInflater;
  inflater.Reset();
  // Reads grow from 1 KiB, so that a short entry does not read far beyond its own end.
  std::int64_t chunk = 1024;
  std::uint64_t produced = 0;
  bool ended = false;
  bool tooInflated = false;
  try {
    FStream.Seek(dataStart, soBeginning);
    while (!inflater.Finished() && FInflateBudget > static_cast<std::int64_t>(inflater.TotalIn())) {
      if (inflater.InputLeft() == 0) {
        if (FInput.size() < static_cast<size_t>(chunk)) FInput.resize(static_cast<size_t>(chunk));
        const std::int64_t got = std::max<std::int64_t>(FStream.Read(FInput.data(), chunk), 0);
        if (got == 0) break;
        inflater.SetInput(FInput.data(), static_cast<size_t>(got));
        chunk = std::min<std::int64_t>(chunk * 2, 1 << 20);
      }
      for (std::size_t made; (made = inflater.Decode(FOutput.data(), FOutput.size())) > 0;) produced += made;
      if (FLimit.MinRatio > 0 && produced > FLimit.Threshold &&
          static_cast<double>(inflater.TotalIn()) < FLimit.MinRatio * static_cast<double>(produced)) {
        tooInflated = true;
        break;
      }
    }
    ended = inflater.Finished();
  } catch (const EZlibError& error) {
    if (error.Kind() != TErrorKind::Damaged) throw;
    ended = false;  // not a deflate stream from here
  }
  // Only what inflation consumed counts: the whole search stays linear in the archive size.
  FInflateBudget -= static_cast<std::int64_t>(inflater.TotalIn());
  if (tooInflated) return TResult::TooInflated;
  if (!ended) return TResult::Missing;
  const auto length = static_cast<std::int64_t>(inflater.TotalIn());
  // An unsigned descriptor: CRC-32 and the sizes, 32 or 64 bits wide.
  std::uint8_t bytes[20];
  FStream.Seek(dataStart + length, soBeginning);
  const std::int64_t got = std::max<std::int64_t>(FStream.Read(bytes, 20), 0);
  for (const bool wide : {zip64, !zip64}) {
    const std::int64_t size = wide ? 20 : 12;
    if (got < size) continue;
    const std::uint64_t compressed = wide ? Get64(bytes + 4) : Get32(bytes + 4);
    if (compressed != static_cast<std::uint64_t>(length)) continue;
    found.DataLength = length;
    found.Length = size;
    found.CRC = Get32(bytes);
    found.CompressedSize = compressed;
    found.UncompressedSize = wide ? Get64(bytes + 12) : Get32(bytes + 8);
    return TResult::Found;
  }
  return TResult::Missing;
}

TZipDescriptorLocator::TResult TZipDescriptorLocator::Locate(std::int64_t dataStart, bool plainDeflated,
                                                             bool zip64, TDescriptor& found) {
  const TPositionKeeper keeper(FStream);
  // Descriptors of data that began before this entry can belong to no later one.
  while (!FPending.empty() && FPending.begin()->first < dataStart) FPending.erase(FPending.begin());
  bool taken = Take(dataStart, zip64, found);
  if (!taken) {
    // A signature before the data can only describe data before it: the scan starts there.
    FFrontier = std::max(FFrontier, dataStart);
    if (FFrontier < FSize) FFrontier = Scan(FFrontier, dataStart, FFrontierBudget, true);
    taken = Take(dataStart, zip64, found);
  }
  if (!taken && FOverflowed) {
    Scan(dataStart, dataStart, FRescanBudget, false);
    taken = Take(dataStart, zip64, found);
  }
  if (taken) return TResult::Found;
  return plainDeflated ? FindAfterDeflateStream(dataStart, zip64, found) : TResult::Missing;
}
