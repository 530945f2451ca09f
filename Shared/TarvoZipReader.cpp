// An archive file read entry by entry: a first walk over every record checks the archive and
// keeps only counts; a second one hands the entries out, reading local and central records
// side by side through two buffers of their own.
#include "Shared/TarvoZipReader.h"

#include "Shared/TarvoBufferedStream.h"
#include "Shared/TarvoZipFileImpl.h"

namespace {
// Local records stand between their data: a small buffer reads little besides a record, and
// the stored bytes of small entries with it (held by the entry, read on through the buffer).
// Central records follow one another: a large one reads many at once.
constexpr std::int32_t kLocalBuffer = 4 * 1024;
constexpr std::int32_t kCentralBuffer = 64 * 1024;

Text CountText(std::uint64_t value) { return IntToStr(static_cast<std::int64_t>(value)); }
}  // namespace

struct TZipFileReader::TState {
  TState(const ComPtr<IZipFile>& archive, const Text& filePath)
      : Archive(archive),
        Owner(AsZipFile(archive.Get())),
        File(std::make_shared<TFileStream>(filePath, TFileMode::OpenRead)),
        Locals(*File, kLocalBuffer),
        Centrals(*File, kCentralBuffer) {}

  ComPtr<IZipFile> Archive;
  TZipFile* Owner;
  std::shared_ptr<TFileStream> File;
  TBufferedStreamReader Locals;
  TBufferedStreamReader Centrals;
  std::unique_ptr<TZipRecordWalk> Walk;
  Text PrefixData;
  Text Comment;
  std::uint64_t Count = 0;
  std::uint64_t Handed = 0;
  bool Ended = false;
};

TZipFileReader::TZipFileReader(const ComPtr<IZipFile>& archive, const Text& filePath)
    : F(std::make_unique<TState>(archive, filePath)) {
  Assert(F->Owner != nullptr);
  // The check: one walk over every record, as loading makes it, keeping nothing.
  std::int64_t localStart = 0;
  std::int64_t centralStart = 0;
  {
    TBufferedStreamReader scan(*F->File, kLocalBuffer);
    TZipRecordWalk walk(*F->Owner, scan, F->File);
    F->PrefixData = walk.ReadPrefix();
    localStart = scan.Position();
    std::uint64_t locals = 0;
    while (walk.NextLocal()) ++locals;
    centralStart = scan.Position();
    TBufferedStreamReader centralScan(*F->File, kCentralBuffer);
    centralScan.Seek(centralStart, soBeginning);
    std::uint64_t centrals = 0;
    for (; TZipRecordWalk::FindCentral(centralScan); ++centrals) TZipRecordWalk::SkipCentral(centralScan);
    const Zip64::TEndRecord end = TZipRecordWalk::ReadEnd(centralScan);
    if (centrals > locals) throw EZipFileException(SZipIndexOutOfRange, TErrorKind::Damaged);
    if (!end.Found) throw EZipFileException(SZipEndRecordMissing, TErrorKind::Damaged);
    if (centrals < locals) {
      throw EZipFileException(Format(SZipCentralMismatch, CountText(centrals), CountText(locals)),
                              TErrorKind::Damaged);
    }
    // Without a Zip64 end record the count is 16 bits wide; some writers let it wrap.
    if (end.Zip64 ? end.Count != locals : end.Count != (locals & 0xFFFF))
      throw EZipFileException(Format(SZipCountMismatch, CountText(end.Count), CountText(locals)),
                              TErrorKind::Damaged);
    F->Count = locals;
    F->Comment = end.Comment;
  }
  F->Locals.Seek(localStart, soBeginning);
  F->Centrals.Seek(centralStart, soBeginning);
  F->Walk = std::make_unique<TZipRecordWalk>(*F->Owner, F->Locals, F->File, kLocalBuffer);
}

TZipFileReader::~TZipFileReader() = default;

ComPtr<IZipFileEntry> TZipFileReader::Next() {
  if (F->Ended) return ComPtr<IZipFileEntry>();
  // The second walk must meet what the first one counted; a file changed in between does not.
  const auto changed = [&] {
    F->Ended = true;
    return EZipFileException(Format(SZipCountMismatch, CountText(F->Count), CountText(F->Handed)),
                             TErrorKind::Damaged);
  };
  ComPtr<IZipFileEntry> entry = F->Walk->NextLocal();
  if (!entry) {
    F->Ended = true;
    if (F->Handed != F->Count) throw changed();
    return entry;
  }
  if (++F->Handed > F->Count || !TZipRecordWalk::FindCentral(F->Centrals)) throw changed();
  Supports<IZipFileEntryStorage>(entry)->ReadCentralRecord(&F->Centrals);
  return entry;
}

std::uint64_t TZipFileReader::Count() const { return F->Count; }
const Text& TZipFileReader::PrefixData() const { return F->PrefixData; }
const Text& TZipFileReader::Comment() const { return F->Comment; }
