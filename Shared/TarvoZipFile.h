// The archive library: ZIP archives (Zip64 included) read and written with the traditional
// encryption and the library's own prefix block, behind two counted interfaces and their two
// extensions. An archive loaded from a file reads its entries' bytes from the file when they
// are asked for; one loaded from a stream holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/DateTime.h"
#include "Platform/Interfaces.h"
#include "Platform/Streams.h"
#include "Platform/Text.h"
#include "Shared/TarvoZipErrors.h"

struct IZipFile;
struct IZipFileEntry;

// Compression level code: 0 → zlib 0, 1 → 1, 2 → zlib's default, 3 → 9, 4..12 → 1..9.
using TZipCompressionLevel = std::uint8_t;

// The guard against entries that inflate out of all proportion ("zip bombs"): once an entry
// has produced more than `Threshold` plain bytes, it is refused (SZipInflateRatio) while its
// stored bytes read so far are fewer than `MinRatio` times the plain bytes produced. It is
// checked as data is decoded, whatever the sizes the records declare. A MinRatio of 0 lifts it.
// The defaults let an entry grow to 16 MiB whatever it is made of, and beyond that to 200
// times its stored bytes (model files whose freed pages are zeros reach 400 times when small).
struct TZipInflateLimit {
  double MinRatio = 0.005;
  std::uint64_t Threshold = std::uint64_t{16} << 20;
};

// Asked for the passphrase each time an encrypted entry's data is decrypted; whatever it
// leaves in `passphrase` is used.
using TZipPasswordEvent = std::function<void(IZipFileEntry* entry, Text& passphrase)>;

struct IZipFile : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{0C5D3108-B7B9-4FFE-A233-AA19E6A5FCD0}");

  virtual std::int32_t GetCount() = 0;
  virtual Text GetPrefixData() = 0;
  virtual Text GetComment() = 0;
  // Raises EZipFileException "访问索引越界" outside 0 .. count-1.
  virtual ComPtr<IZipFileEntry> GetEntry(std::int32_t index) = 0;
  virtual TZipCompressionLevel GetCompressionLevel() = 0;
  virtual Text GetPassword() = 0;
  virtual void SetPrefixData(const Text& value) = 0;
  virtual void SetComment(const Text& value) = 0;
  virtual void SetCompressionLevel(TZipCompressionLevel value) = 0;
  // Used for data assigned and decrypted from now on; entries already holding data keep it.
  virtual void SetPassword(std::string_view value) = 0;
  // A new entry without data (current time, attributes 0), appended.
  virtual ComPtr<IZipFileEntry> AddEntry(const Text& name) = 0;
  // Adds the folder's items matching the mask (default "*.*") and attributes (default 0x76),
  // named relative to `baseFolder` (default the folder); returns how many were added. Raises
  // "目录 %s 不存在" for a missing folder; entries added before an error stay.
  virtual std::int32_t AddFolder(const Text& folder, const Text& baseFolder, bool recursive,
                                 const Text& fileMask, std::int32_t attributeMask) = 0;
  virtual ComPtr<IZipFileEntry> AddFromBuffer(const Text& name, const void* buffer, std::int32_t size) = 0;
  // An entry with the file's bytes, attributes and time; none when the path is no file.
  virtual ComPtr<IZipFileEntry> AddFromFile(const Text& name, const Text& filePath) = 0;
  // An entry with every byte of the stream from position 0.
  virtual ComPtr<IZipFileEntry> AddFromStream(const Text& name, TStream* stream) = 0;
  // Last entry whose name equals `name` ignoring ASCII case, or -1.
  virtual std::int32_t IndexOf(const Text& name) = 0;
  virtual void Clear() = 0;
  // Removes the entry at `index`; an index outside the list is ignored.
  virtual void Delete(std::int32_t index) = 0;
  // Writes every entry matching the mask (empty: all) below `folder` (empty: the current
  // one); entries with a ".." component, a path through a symbolic link or a file that would
  // replace the archive file they are read from are skipped. The first failing entry ends the
  // operation and is left empty; every file written is on disk when it returns or raises.
  // With `privateFiles`, every file written is readable by its owner alone (mode 0600, set
  // before any data goes in): for decrypted data.
  virtual void ExtractToFolder(const Text& folder, const Text& fileMask, bool privateFiles = false) = 0;
  // Zero-fills the buffer and copies the entry's data (as much as fits); no entry, no change.
  virtual void ReadEntryToBuffer(const Text& name, void* buffer, std::int32_t bufferSize) = 0;
  virtual void ExtractEntryToStream(const Text& name, TStream* stream) = 0;
  // The entry's data, or "" when no entry has that name.
  virtual Text GetEntryData(const Text& name) = 0;
  // Replaces the entries and the prefix data by the archive in the file. The entries read
  // their stored bytes from it when asked for; it stays open while one of them lives.
  virtual void LoadFromFile(const Text& filePath) = 0;
  // Writes the archive beside the file, flushes it and renames it into place; on failure the
  // file is left as it was.
  virtual void SaveToFile(const Text& filePath) = 0;
  // Loads from the stream's position, the entries holding their stored bytes; raises
  // "压缩文件格式非法，无法读取文件头信息" when no local header is found. Entries read before
  // a later error stay in the list.
  virtual void LoadFromStream(TStream* stream) = 0;
  // Writes the prefix block, the entries, the central directory and the end records (Zip64
  // ones where a value needs them) at the stream's position.
  virtual void SaveToStream(TStream* stream) = 0;
  virtual TZipPasswordEvent GetOnPassword() = 0;
  virtual void SetOnPassword(TZipPasswordEvent value) = 0;

 protected:
  ~IZipFile() = default;
};

struct IZipFileEntry : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{F96F15DA-C9CE-4466-B64F-06DE79642F30}");

  // External attributes of the central record (MS-DOS byte in the low bits).
  virtual std::uint32_t GetAttributes() = 0;
  virtual std::uint32_t GetCompressedSize() = 0;
  virtual std::uint32_t GetCRC32() = 0;
  // The plain data, decrypted, decompressed and checked (errors: EZipFileException, zlib).
  virtual Text GetData() = 0;
  virtual TDateTime GetDateTime() = 0;
  virtual bool GetEncrypted() = 0;
  virtual Text GetFileName() = 0;
  // The owning archive, or none.
  virtual ComPtr<IZipFile> GetZipFile() = 0;
  virtual std::uint32_t GetUncompressedSize() = 0;
  virtual void SetAttributes(std::uint32_t value) = 0;
  // Compresses (and encrypts when the archive has a passphrase) the bytes as the entry's data.
  virtual void SetData(const Text& data) = 0;
  // Stored in MS-DOS form (2-second resolution) in the local record.
  virtual void SetDateTime(TDateTime value) = 0;
  virtual void LoadFromFile(const Text& filePath) = 0;
  // Creates (truncates) the file, writes the data, flushes it; a data error leaves it empty.
  virtual void SaveToFile(const Text& filePath) = 0;
  // SetData with the stream's bytes from its position to its end.
  virtual void LoadFromStream(TStream* stream) = 0;
  virtual void SaveToStream(TStream* stream) = 0;
  // Deflates a file in chunks at the fastest level (no encryption, method 8 only).
  virtual void CompressFromFile(const Text& filePath) = 0;
  // Inflates a plain deflated entry into a file in chunks.
  virtual void DecompressToFile(const Text& filePath) = 0;

 protected:
  ~IZipFileEntry() = default;
};

// What every archive of the library offers beyond IZipFile.
struct IZipFileEx : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{61EFD48B-C607-4CD6-8108-5C8950615F4F}");

  // Applies to every read of entry data from now on; a new archive has the defaults above.
  virtual TZipInflateLimit GetInflateLimit() = 0;
  virtual void SetInflateLimit(const TZipInflateLimit& value) = 0;
  // Whether deflated entries of any size are read whole, their stored and plain bytes held in
  // memory at once, which inflates them about twice as fast: for callers that hold the data
  // anyway. Off for a new archive, whose reads then need little memory whatever the entries
  // (those of a few megabytes are read whole either way). Outcomes and messages are the same.
  virtual bool GetWholeEntryReading() = 0;
  virtual void SetWholeEntryReading(bool value) = 0;

 protected:
  ~IZipFileEx() = default;
};

// What every entry of the library offers beyond IZipFileEntry: the sizes at full width (the
// 32-bit ones report 0xFFFFFFFF for a size that does not fit) and the compression method.
struct IZipFileEntryEx : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{ABBDE5EC-F8A4-46E0-8A84-B6EDD4FAC720}");

  virtual std::uint64_t GetCompressedSize64() = 0;
  virtual std::uint64_t GetUncompressedSize64() = 0;
  virtual std::uint16_t GetMethod() = 0;

 protected:
  ~IZipFileEntryEx() = default;
};

// The records of an entry as load and save move them.
struct IZipFileEntryStorage : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{5090E978-509E-43F6-8C97-32B9A49B6E3B}");

  // Position after the central signature.
  virtual void ReadCentralRecord(TStream* stream) = 0;
  virtual void SkipDataDescriptor(TStream* stream) = 0;
  // Position after the local signature.
  virtual void ReadLocalRecord(TStream* stream) = 0;
  virtual void WriteCentralRecord(TStream* stream) = 0;
  virtual void WriteDataDescriptor(TStream* stream) = 0;
  virtual void WriteLocalRecord(TStream* stream) = 0;

 protected:
  ~IZipFileEntryStorage() = default;
};

// An ordered list of counted entry references.
class TZipList {
 public:
  std::int32_t Add(ComPtr<IZipFileEntry> entry);
  void Clear() { FItems.clear(); }
  // Ignored outside the list.
  void Delete(std::int32_t index);
  std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
  // Raises EZipFileException "访问索引越界" outside 0 .. count-1.
  ComPtr<IZipFileEntry> Get(std::int32_t index) const;
  // Backwards walk, ASCII case ignored, name compared unchanged: the last match.
  std::int32_t IndexOf(const Text& name) const;
  ComPtr<IZipFileEntry> Find(const Text& name) const;

 private:
  std::vector<ComPtr<IZipFileEntry>> FItems;
};

// A new empty archive with the passphrase set.
ComPtr<IZipFile> CreateZipFile(std::string_view password);
// CreateZipFile, then LoadFromFile; the passphrase is first used when data is decrypted.
ComPtr<IZipFile> OpenZipFile(const Text& filePath, std::string_view password);
// Whether the first entry of the archive file is encrypted; a file that cannot be opened or
// read raises its error, one too short for a header gives false.
bool IsZipFileEncrypted(const Text& filePath);
// Moves just after the first local header signature (direct, behind a prefix block, or in
// the first 64 bytes); false when there is none or the stream ends first. A read that fails
// raises its error.
bool SeekFirstLocalHeader(TStream& stream);
// Flag bit 0 of the first local header; false when there is none. Raises as SeekFirstLocalHeader.
bool IsFirstEntryEncrypted(TStream& stream);
// The entry name as a relative platform path: "/" stays, "\" becomes "/".
Text EntryNameToPath(const Text& name);
// The entry name of a path: "\" becomes "/", drive and server/share prefixes go.
Text NormalizeEntryName(const Text& path);

// Reads the entry's data through every check GetData makes, in chunks, keeping nothing.
void TestEntryData(IZipFileEntry* entry);
