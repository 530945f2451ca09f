// The archive and entry classes behind IZipFile and IZipFileEntry, and the pieces that load,
// read and write them share inside the library.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "Shared/TarvoZipFile.h"

class TZipDecoder;
class TZipFile;
struct TZipReadScratch;

// Record layouts (offsets inside the images).
namespace ZipLayout {
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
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

constexpr std::uint16_t kFlagEncrypted = 0x0001, kFlagDeflateOption = 0x0006, kFlagDescriptor = 0x0008,
                        kFlagUtf8 = 0x0800;
constexpr std::uint16_t kMadeByMsDos = 20, kMadeByNtfs = 11 << 8 | 20;
constexpr std::uint16_t kMethodStored = 0, kMethodDeflated = 8, kMethodBzip2 = 12;

inline std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace ZipLayout

// Lets entries reach their archive while it lives; the archive clears it when it goes.
struct TZipOwnerLink {
  TZipFile* Archive = nullptr;
};

// Finds where the stored bytes of streamed entries (flag bit 3, local compressed size 0)
// end: at a data descriptor with signature whose compressed size equals the distance, or,
// for plain deflated data, at the end of the deflate stream followed by a descriptor. One
// locator serves one load; its work stays linear in the archive's size.
class TZipDescriptorLocator {
 public:
  struct TDescriptor {
    std::int64_t DataLength = 0;
    std::uint32_t CRC = 0, CompressedSize = 0, UncompressedSize = 0;
  };

  explicit TZipDescriptorLocator(TStream& stream);
  ~TZipDescriptorLocator();
  // The descriptor of the stored bytes beginning at `dataStart`; false when none is found.
  // The stream's position is left where it was.
  bool Locate(std::int64_t dataStart, bool plainDeflated, TDescriptor& found);

 private:
  void BuildIndex(std::int64_t from);
  bool FindAfterDeflateStream(std::int64_t dataStart, TDescriptor& found);

  TStream& FStream;
  std::int64_t FSize;
  bool FIndexed = false;
  std::int64_t FIndexFrom = 0;
  std::unordered_map<std::int64_t, TDescriptor> FByDataStart;
  std::int64_t FInflateBudget;
  // Reused from one search after a deflate stream to the next.
  std::unique_ptr<TZipDecoder> FInflater;
  Text FInput;
  Text FOutput;
};

class TZipFileEntry final : public TInterfacedObject<IZipFileEntry, IZipFileEntryStorage> {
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

  // ---- inside the library ----
  void ReadLocalRecordWith(TStream& stream, TZipDescriptorLocator& locator);
  // Writes the plain data into a file that was just created: in chunks, through every check;
  // on any error the file is truncated to empty before the error passes on. `scratch` holds
  // buffers that the next entry may use again.
  void WriteDataToFile(TFileStream& file, TZipReadScratch& scratch);
  // Level code from the method and the deflate option bits.
  static TZipCompressionLevel LevelFromFlags(std::uint16_t method, std::uint16_t flags);
  // The zlib level of a level code (codes outside 0..12 give a level zlib refuses).
  static int ZlibLevel(TZipCompressionLevel level);

  const Text& Name() const { return FName; }
  const Text& RawData() const { return FRawData; }
  std::uint16_t Flags() const { return ZipLayout::Get16(FLocal.data() + ZipLayout::kLocalFlags); }
  std::uint16_t Method() const { return ZipLayout::Get16(FLocal.data() + ZipLayout::kLocalMethod); }
  std::uint16_t DosTime() const { return ZipLayout::Get16(FLocal.data() + ZipLayout::kLocalTime); }
  std::uint32_t LocalCRC() const { return ZipLayout::Get32(FLocal.data() + ZipLayout::kLocalCRC); }
  std::uint32_t LocalUncompressedSize() const {
    return ZipLayout::Get32(FLocal.data() + ZipLayout::kLocalUncompressedSize);
  }
  // A streamed entry whose data descriptor was not found: its data cannot be trusted.
  bool DescriptorMissing() const { return FDescriptorMissing; }
  bool IsFolder() const;
  // Raises "未知的压缩方法 %d" unless the method is stored, deflated or BZIP2.
  void RequireKnownMethod() const;
  // The passphrase for this entry: the archive's, as the password event leaves it.
  Text EntryPassword();
  // The value whose top byte the encryption header carries: the MS-DOS time for an entry
  // flagged with bit 3, the CRC-32 otherwise.
  std::uint32_t CheckValue() const;

 private:
  void SetLocal32(int offset, std::uint32_t value) { ZipLayout::Put32(FLocal.data() + offset, value); }
  void SetLocal16(int offset, std::uint16_t value) { ZipLayout::Put16(FLocal.data() + offset, value); }
  void CopyLocalToCentral();
  bool WillEncrypt() const;
  Text EncryptData(const Text& plain);
  TZipFile* Owner() const { return FOwner ? FOwner->Archive : nullptr; }

  std::shared_ptr<TZipOwnerLink> FOwner;
  Text FName;
  std::array<std::uint8_t, ZipLayout::kCentralSize> FCentral{};
  std::array<std::uint8_t, ZipLayout::kLocalSize> FLocal{};
  Text FRawData;
  Text FExtra;
  Text FComment;
  TZipCompressionLevel FLevel = 2;
  bool FDescriptorMissing = false;
};

class TZipFile final : public TInterfacedObject<IZipFile> {
 public:
  explicit TZipFile(const Text& password = Text());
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
  void SetPassword(const Text& value) override;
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

  // ---- inside the library ----
  const std::shared_ptr<TZipOwnerLink>& OwnerLink() const { return FOwnerLink; }
  // The archive's passphrase, passed through the password event for `entry`.
  Text GetEntryPassword(IZipFileEntry* entry);
  const Text& Password() const { return FPassword; }

 private:
  ComPtr<IZipFileEntry> AppendNewEntry(const Text& name, std::uint32_t attributes, TDateTime dateTime);
  std::int32_t AddFolderWalk(const Text& folder, const Text& base, bool recursive, const Text& fileMask,
                             std::int32_t attributeMask, std::vector<Text>& walk);

  std::shared_ptr<TZipOwnerLink> FOwnerLink;
  TZipList FList;
  TZipCompressionLevel FLevel = 2;
  Text FComment;
  Text FPassword;
  Text FPrefixData;
  TZipPasswordEvent FOnPassword;
};

// `path` relative to `base` (both made absolute first), with ".." steps when it lies outside.
Text ZipRelativePath(const Text& path, const Text& base);

// The library's own entry class behind an interface reference (entries are only ever made by
// the library), or nullptr for a foreign implementation.
TZipFileEntry* AsZipFileEntry(IZipFileEntry* entry);
