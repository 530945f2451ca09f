// The archive and entry classes behind IZipFile and IZipFileEntry, and the pieces that load,
// read and write them share inside the library. Divided into: record layouts, the stored
// bytes of an entry, the walk over an archive's records, the descriptor search, the entry
// class and the archive class.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>

#include "Platform/Memory.h"
#include "Shared/TarvoZipFile.h"

class TZipDecoder;
class TZipWholeInflater;
class TZipFile;

// Record layouts (offsets inside the images).
namespace ZipLayout {
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;
constexpr std::uint32_t kPrefixTag = 0x20505157;  // "WQP "

// The 26 bytes of the local header after its signature.
constexpr int kLocalVersion = 0, kLocalFlags = 2, kLocalMethod = 4, kLocalTime = 6, kLocalDate = 8,
              kLocalCRC = 10, kLocalCompressedSize = 14, kLocalUncompressedSize = 18, kLocalNameLength = 22,
              kLocalExtraLength = 24, kLocalSize = 26;
// The 46-byte central header, signature included; bytes 6..31 mirror the local image.
constexpr int kCentralVersionMadeBy = 4, kCentralLocalCopy = 6, kCentralNameLength = 28,
              kCentralExtraLength = 30, kCentralCommentLength = 32, kCentralDiskStart = 34,
              kCentralInternal = 36, kCentralExternal = 38, kCentralOffset = 42, kCentralSize = 46;
constexpr int kEndRecordSize = 22, kEndCommentLength = 20;
constexpr int kZip64EndRecordSize = 56, kZip64LocatorSize = 20;

constexpr std::uint16_t kFlagEncrypted = 0x0001, kFlagDeflateOption = 0x0006, kFlagDescriptor = 0x0008,
                        kFlagUtf8 = 0x0800;
constexpr std::uint16_t kMadeByMsDos = 20, kMadeByNtfs = 11 << 8 | 20;
constexpr std::uint16_t kMethodStored = 0, kMethodDeflated = 8, kMethodBzip2 = 12;
// Version needed to extract an entry with Zip64 records.
constexpr std::uint16_t kVersionZip64 = 45;
// A 32-bit size or offset field that says "see the Zip64 record", and a 16-bit count.
constexpr std::uint32_t kZip64Mark32 = 0xFFFFFFFFu;
constexpr std::uint16_t kZip64Mark16 = 0xFFFF;
constexpr std::uint16_t kZip64ExtraTag = 0x0001;

inline std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t Get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Get32(p)) | static_cast<std::uint64_t>(Get32(p + 4)) << 32;
}
inline void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put64(std::uint8_t* p, std::uint64_t v) {
  Put32(p, static_cast<std::uint32_t>(v));
  Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
// The 32-bit field for a value: the value, or the Zip64 mark when it does not fit.
inline std::uint32_t Field32(std::uint64_t v) {
  return v >= kZip64Mark32 ? kZip64Mark32 : static_cast<std::uint32_t>(v);
}
}  // namespace ZipLayout

// The extra field's Zip64 block and the end records: Shared/TarvoZip64.cpp.
namespace Zip64 {
// The data of the first well-formed Zip64 block of an extra field, or none.
bool FindBlock(const Text& extra, Text& data);
// The extra field without its Zip64 blocks (a malformed field is kept as it is).
Text WithoutBlock(const Text& extra);
// A Zip64 block holding the values, in the order given.
Text Block(std::initializer_list<std::uint64_t> values);

// What the end records of an archive say (the Zip64 ones replacing the classic values).
struct TEndRecord {
  bool Found = false;
  bool Zip64 = false;  // the count came from a Zip64 end record
  std::uint64_t Count = 0;
  Text Comment;
};
// Reads the end record starting at the stream's position (a scan has found its signature)
// and, when a Zip64 locator stands before it, the Zip64 end record it points to.
TEndRecord ReadEndRecords(TStream& stream);
// Writes the end record after a central directory of `count` records at [start, end), with
// the Zip64 end record and locator before it when a value does not fit.
void WriteEndRecords(TStream& stream, std::uint64_t count, std::int64_t start, std::int64_t end,
                     const Text& comment);
}  // namespace Zip64

// A buffer that grows without keeping or clearing its bytes: whatever is read from it was
// written into it first, so clearing megabytes before each whole entry is inflated is waste.
class TZipScratchBytes {
 public:
  char* data() { return FData.get(); }
  std::size_t size() const { return FSize; }
  // At least `size` bytes; when it grows, what it held is gone.
  void Reserve(std::size_t size) {
    if (size <= FSize) return;
    FData.reset();  // the old bytes go before the new are taken
    FData = std::make_unique_for_overwrite<char[]>(size);
    FSize = size;
    // A whole entry's megabytes: on large pages, where the system has them, they cost a few
    // page faults instead of one per 4 KiB.
    AdviseLargePages(FData.get(), size);
  }

 private:
  std::unique_ptr<char[]> FData;
  std::size_t FSize = 0;
};

// Buffers and an inflater that reading entry data reuses from one entry to the next.
struct TZipReadScratch {
  TZipReadScratch();
  ~TZipReadScratch();
  TZipScratchBytes Plain;
  TZipScratchBytes Input;
  std::unique_ptr<TZipDecoder> Inflater;
  std::unique_ptr<TZipWholeInflater> WholeInflater;
};

// Lets entries reach their archive while it lives; the archive clears it when it goes.
struct TZipOwnerLink {
  TZipFile* Archive = nullptr;
};

// The stored bytes of an entry: held in memory (assigned data, or loaded from a caller's
// stream), or a stretch of the archive file the entry was loaded from, read when asked for.
// The file is shared by the entries loaded from it and closed with the last of them.
class TZipStoredBytes {
 public:
  void Hold(Text bytes);
  void Refer(std::shared_ptr<TStream> file, std::int64_t offset, std::int64_t length);
  void Clear() { Hold(Text()); }
  std::int64_t Size() const { return FFile ? FLength : static_cast<std::int64_t>(FBytes.size()); }
  bool Empty() const { return Size() == 0; }
  // A read-only stream over the bytes from their start; valid while this object is unchanged.
  std::unique_ptr<TStream> Open() const;
  // Writes the bytes into `out` (in pieces for a stretch of a file).
  void CopyTo(TStream& out) const;

 private:
  Text FBytes;
  std::shared_ptr<TStream> FFile;
  std::int64_t FOffset = 0;
  std::int64_t FLength = 0;
};

// Finds where the stored bytes of streamed entries (flag bit 3, local compressed size 0)
// end: at the first data descriptor with signature whose compressed size (32 or 64 bits wide)
// equals its distance from the data, or, for plain deflated data, at the end of the deflate
// stream followed by a descriptor. One locator serves one walk over an archive, whose entries
// come in the order of their positions: the signature scan moves forward only, once over the
// archive, and keeps the descriptors it passes until the entry they may belong to comes (at
// most kMaxPending; beyond them it scans again from each entry, within a budget of twice the
// archive's size). Inflating is charged against a budget of the archive's size; both budgets
// get 1 MiB besides.
class TZipDescriptorLocator {
 public:
  struct TDescriptor {
    std::int64_t DataLength = 0;
    std::int64_t Length = 0;  // of the descriptor itself, signature included
    std::uint32_t CRC = 0;
    std::uint64_t CompressedSize = 0, UncompressedSize = 0;
  };
  enum class TResult { Found, Missing, TooInflated };
  static constexpr size_t kMaxPending = 1 << 16;

  TZipDescriptorLocator(TStream& stream, const TZipInflateLimit& limit);
  ~TZipDescriptorLocator();
  // The descriptor of the stored bytes beginning at `dataStart` (never before the last one
  // asked for). TooInflated: the deflate stream broke the inflate limit before it ended. The
  // stream's position is left as it was.
  TResult Locate(std::int64_t dataStart, bool plainDeflated, bool zip64, TDescriptor& found);

 private:
  // The descriptors whose data would begin at one position, of either width (first found).
  struct TCandidates {
    bool HasNarrow = false, HasWide = false;
    TDescriptor Narrow, Wide;
  };
  // Scans forward from `from`, recording candidates, until one for `dataStart` is recorded or
  // the budget or the archive ends; returns where the scan stopped.
  std::int64_t Scan(std::int64_t from, std::int64_t dataStart, std::int64_t& budget, bool record);
  bool Take(std::int64_t dataStart, bool zip64, TDescriptor& found);
  TResult FindAfterDeflateStream(std::int64_t dataStart, bool zip64, TDescriptor& found);

  TStream& FStream;
  std::int64_t FSize;
  TZipInflateLimit FLimit;
  std::int64_t FFrontier = 0;  // the forward scan has looked at every signature before this
  std::int64_t FFrontierBudget;
  bool FOverflowed = false;  // candidates were dropped: look again from each entry
  std::int64_t FRescanBudget;
  std::int64_t FInflateBudget;
  std::map<std::int64_t, TCandidates> FPending;
  // Reused from one search to the next.
  std::unique_ptr<TZipDecoder> FInflater;
  Text FInput;
  Text FOutput;
};

// The steps of the walk over an archive's records that loading and the file reader share:
// the prefix block, local records (with their descriptors), central records and the end
// records, each found by the signature scan from where its stream stands. Entries read with
// a `file` refer to it for their stored bytes; without one they hold what they read.
class TZipRecordWalk {
 public:
  // Local records are read from `stream`, which walks `file` when one is given. Entries whose
  // stored bytes are at most `holdUpTo` hold them even with a file: read on through the
  // stream's buffer, they cost no read of the file of their own.
  TZipRecordWalk(TZipFile& owner, TStream& stream, std::shared_ptr<TStream> file, std::int64_t holdUpTo = 0);
  ~TZipRecordWalk();

  // The prefix block, or the bytes before the first local header; raises SZipInvalidFormat
  // when there is neither. Leaves the stream at the first local header.
  Text ReadPrefix();
  // The next local record (the scan stops at a central record), or none at the end.
  ComPtr<IZipFileEntry> NextLocal();
  // Where the next local record was looked for and not found: a central record, or the end.
  std::int64_t Position() { return FStream.Position(); }

  // Scans for the next central record (the end records stop the scan); true when found, the
  // stream then standing after its signature.
  static bool FindCentral(TStream& stream);
  // Steps over the central record whose signature was just found.
  static void SkipCentral(TStream& stream);
  // After the central records: the end records, when a scan finds them.
  static Zip64::TEndRecord ReadEnd(TStream& stream);

 private:
  TZipFile& FOwner;
  TStream& FStream;
  std::shared_ptr<TStream> FFile;
  std::int64_t FHoldUpTo;
  TZipDescriptorLocator FLocator;
  TDateTime FNow;
};

class TZipFileEntry final : public TInterfacedObject<IZipFileEntry, IZipFileEntryStorage, IZipFileEntryEx> {
 public:
  // A new entry: name normalised, method 8, no data; a date-time of 0 means now.
  TZipFileEntry(TZipFile* owner, const Text& name, std::uint32_t attributes, TDateTime dateTime);
  ~TZipFileEntry() override;

  // IZipFileEntry
  std::uint32_t GetAttributes() override;
  std::uint32_t GetCompressedSize() override;
  std::uint32_t GetCRC32() override;
  Text GetData() override;
  TDateTime GetDateTime() override;
  bool GetEncrypted() override;
  Text GetFileName() override;
  ComPtr<IZipFile> GetZipFile() override;
  std::uint32_t GetUncompressedSize() override;
  void SetAttributes(std::uint32_t value) override;
  void SetData(const Text& data) override;
  void SetDateTime(TDateTime value) override;
  void LoadFromFile(const Text& filePath) override;
  void SaveToFile(const Text& filePath) override;
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
  void CompressFromFile(const Text& filePath) override;
  void DecompressToFile(const Text& filePath) override;

  // IZipFileEntryStorage
  void ReadCentralRecord(TStream* stream) override;
  void SkipDataDescriptor(TStream* stream) override;
  void ReadLocalRecord(TStream* stream) override;
  void WriteCentralRecord(TStream* stream) override;
  void WriteDataDescriptor(TStream* stream) override;
  void WriteLocalRecord(TStream* stream) override;

  // IZipFileEntryEx
  std::uint64_t GetCompressedSize64() override { return FCompressedSize; }
  std::uint64_t GetUncompressedSize64() override { return FUncompressedSize; }
  std::uint16_t GetMethod() override { return Method(); }

  // ---- inside the library ----
  // Reads the local record after its signature; the stored bytes are referred to in `file`
  // when given and longer than `holdUpTo`, held otherwise.
  void ReadLocalRecordWith(TStream& stream, TZipDescriptorLocator& locator,
                           const std::shared_ptr<TStream>& file, std::int64_t holdUpTo);
  // Writes the plain data into a file that was just created: in chunks, through every check;
  // on any error the file is truncated to empty before the error passes on. `scratch` holds
  // buffers that the next entry may use again.
  void WriteDataToFile(TFileStream& file, TZipReadScratch& scratch);
  // Level code from the method and the deflate option bits.
  static TZipCompressionLevel LevelFromFlags(std::uint16_t method, std::uint16_t flags);
  // The zlib level of a level code (codes outside 0..12 give a level zlib refuses).
  static int ZlibLevel(TZipCompressionLevel level);

  const Text& Name() const { return FName; }
  const TZipStoredBytes& Stored() const { return FStored; }
  std::uint16_t Flags() const { return ZipLayout::Get16(FLocal.data() + ZipLayout::kLocalFlags); }
  std::uint16_t Method() const { return ZipLayout::Get16(FLocal.data() + ZipLayout::kLocalMethod); }
  std::uint16_t DosTime() const { return ZipLayout::Get16(FLocal.data() + ZipLayout::kLocalTime); }
  std::uint32_t LocalCRC() const { return ZipLayout::Get32(FLocal.data() + ZipLayout::kLocalCRC); }
  std::uint64_t UncompressedSize() const { return FUncompressedSize; }
  // Why the entry's data cannot be read, whatever its bytes: a streamed entry whose data
  // descriptor was not found or a local record cut short by the end of the archive (Damaged),
  // a streamed entry whose deflate stream broke the inflate limit (TooInflated).
  enum class TDamage { None, Damaged, TooInflated };
  TDamage Damage() const { return FDamage; }
  bool IsFolder() const;
  // Raises "未知的压缩方法 %d" unless the method is stored, deflated or BZIP2.
  void RequireKnownMethod() const;
  // The passphrase for this entry: the archive's, as the password event leaves it.
  Text EntryPassword();
  // The archive's inflate limit (the default one for an entry without an archive).
  TZipInflateLimit InflateLimit() const;
  // Whether the archive reads entries of any size whole (false without an archive).
  bool WholeEntryReading() const;
  // The value whose top byte the encryption header carries: the MS-DOS time for an entry
  // flagged with bit 3, the CRC-32 otherwise.
  std::uint32_t CheckValue() const;

  // ---- for the writers ----
  // Sets the CRC-32, both sizes and the stored bytes, and whether they are encrypted.
  void SetStoredData(std::uint32_t crc, std::uint64_t uncompressedSize, TZipStoredBytes stored,
                     bool encrypted);
  // The local record as WriteLocalRecord writes it (signature to extra field), for the sizes
  // given: the Zip64 block when a size does not fit or `zip64` asks for it.
  Text LocalRecordBytes(std::uint64_t compressedSize, bool zip64) const;
  // Sets the CRC-32 and sizes and the flag bits; used by the file writer before the records.
  void SetValues(std::uint32_t crc, std::uint64_t compressedSize, std::uint64_t uncompressedSize);
  void SetFlags(std::uint16_t flags) { SetLocal16(ZipLayout::kLocalFlags, flags); }
  void SetVersionNeeded(std::uint16_t version) { SetLocal16(ZipLayout::kLocalVersion, version); }
  // Where WriteLocalRecord (or the file writer) put the local record.
  void SetLocalOffset(std::uint64_t offset) { FLocalOffset = offset; }
  // The descriptor for the values now held (16 bytes, or 24 with 64-bit sizes).
  Text DescriptorBytes(bool zip64) const;
  // Whether the local record written carries the Zip64 block.
  bool LocalNeedsZip64() const;

 private:
  void SetLocal32(int offset, std::uint32_t value) { ZipLayout::Put32(FLocal.data() + offset, value); }
  void SetLocal16(int offset, std::uint16_t value) { ZipLayout::Put16(FLocal.data() + offset, value); }
  void SetSizes(std::uint64_t compressedSize, std::uint64_t uncompressedSize);
  void CopyLocalToCentral();
  void TakeLocalZip64Sizes();
  bool WillEncrypt() const;
  Text EncryptData(const Text& plain);
  TZipFile* Owner() const { return FOwner ? FOwner->Archive : nullptr; }

  std::shared_ptr<TZipOwnerLink> FOwner;
  Text FName;
  std::array<std::uint8_t, ZipLayout::kCentralSize> FCentral{};
  std::array<std::uint8_t, ZipLayout::kLocalSize> FLocal{};
  // The full sizes; the local image holds them as far as they fit (else the Zip64 mark).
  std::uint64_t FCompressedSize = 0;
  std::uint64_t FUncompressedSize = 0;
  std::uint64_t FLocalOffset = 0;
  TZipStoredBytes FStored;
  Text FExtra;
  Text FComment;
  TZipCompressionLevel FLevel = 2;
  TDamage FDamage = TDamage::None;
  // The local record read carried a Zip64 block: its descriptor has 64-bit sizes.
  bool FLocalZip64 = false;
};

class TZipFile final : public TInterfacedObject<IZipFile, IZipFileEx> {
 public:
  explicit TZipFile(std::string_view password = {});
  ~TZipFile() override;

  std::int32_t GetCount() override;
  Text GetPrefixData() override;
  Text GetComment() override;
  ComPtr<IZipFileEntry> GetEntry(std::int32_t index) override;
  TZipCompressionLevel GetCompressionLevel() override;
  Text GetPassword() override;
  void SetPrefixData(const Text& value) override;
  void SetComment(const Text& value) override;
  void SetCompressionLevel(TZipCompressionLevel value) override;
  void SetPassword(std::string_view value) override;
  ComPtr<IZipFileEntry> AddEntry(const Text& name) override;
  std::int32_t AddFolder(const Text& folder, const Text& baseFolder, bool recursive, const Text& fileMask,
                         std::int32_t attributeMask) override;
  ComPtr<IZipFileEntry> AddFromBuffer(const Text& name, const void* buffer, std::int32_t size) override;
  ComPtr<IZipFileEntry> AddFromFile(const Text& name, const Text& filePath) override;
  ComPtr<IZipFileEntry> AddFromStream(const Text& name, TStream* stream) override;
  std::int32_t IndexOf(const Text& name) override;
  void Clear() override;
  void Delete(std::int32_t index) override;
  void ExtractToFolder(const Text& folder, const Text& fileMask, bool privateFiles = false) override;
  void ReadEntryToBuffer(const Text& name, void* buffer, std::int32_t bufferSize) override;
  void ExtractEntryToStream(const Text& name, TStream* stream) override;
  Text GetEntryData(const Text& name) override;
  void LoadFromFile(const Text& filePath) override;
  void SaveToFile(const Text& filePath) override;
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
  TZipPasswordEvent GetOnPassword() override;
  void SetOnPassword(TZipPasswordEvent value) override;

  // IZipFileEx
  TZipInflateLimit GetInflateLimit() override { return FInflateLimit; }
  void SetInflateLimit(const TZipInflateLimit& value) override { FInflateLimit = value; }
  bool GetWholeEntryReading() override { return FWholeEntryReading; }
  void SetWholeEntryReading(bool value) override { FWholeEntryReading = value; }

  // ---- inside the library ----
  const std::shared_ptr<TZipOwnerLink>& OwnerLink() const { return FOwnerLink; }
  // The archive's passphrase, passed through the password event for `entry`.
  Text GetEntryPassword(IZipFileEntry* entry);
  const Text& Password() const { return FPassword; }
  const TZipInflateLimit& InflateLimit() const { return FInflateLimit; }
  bool WholeEntryReading() const { return FWholeEntryReading; }

 private:
  // LoadFromStream over `stream`, the entries referring to `file` when given.
  void Load(TStream& stream, std::shared_ptr<TStream> file);
  ComPtr<IZipFileEntry> AppendNewEntry(const Text& name, std::uint32_t attributes, TDateTime dateTime);

  std::shared_ptr<TZipOwnerLink> FOwnerLink;
  TZipList FList;
  TZipCompressionLevel FLevel = 2;
  Text FComment;
  Text FPassword;
  Text FPrefixData;
  TZipPasswordEvent FOnPassword;
  TZipInflateLimit FInflateLimit;
  bool FWholeEntryReading = false;
  Text FLoadedFrom;  // the file the entries read their bytes from, if any
};

// `path` relative to `base` (both made absolute first), with ".." steps when it lies outside.
Text ZipRelativePath(const Text& path, const Text& base);

// Walks `folder` as AddFolder does (search order, the mask and attributes, links back into
// the walk not entered again), handing each item to `visit` with its entry name relative to
// `base`, its attributes (the low byte) and time; each folder before what it holds.
// Raises "目录 %s 不存在" for a missing folder.
void WalkZipFolder(const Text& folder, const Text& base, bool recursive, const Text& fileMask,
                   std::int32_t attributeMask,
                   const std::function<void(const Text& name, const Text& path, std::uint32_t attributes,
                                            TDateTime time, bool isFolder)>& visit);

// The library's own entry class behind an interface reference (entries are only ever made by
// the library), or nullptr for a foreign implementation.
TZipFileEntry* AsZipFileEntry(IZipFileEntry* entry);
// The library's own archive class behind an interface reference, or nullptr.
TZipFile* AsZipFile(IZipFile* archive);
