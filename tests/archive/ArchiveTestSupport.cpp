// Helpers of the archive tests.
#include "archive/ArchiveTestSupport.h"

#include <algorithm>
#include <cerrno>

#include "Shared/TarvoZipEnc.h"
#include "support/TestSupport.h"

ComPtr<IZipFile> LoadBytes(const Text& bytes, const Text& password) {
  ComPtr<IZipFile> archive = CreateZipFile(password);
  TMemoryStream stream(bytes);
  archive->LoadFromStream(&stream);
  return archive;
}

Text SaveBytes(IZipFile* archive) {
  TMemoryStream stream;
  archive->SaveToStream(&stream);
  return stream.TakeBytes();
}

TRawEntry EncryptedEntry(const Text& name, const Text& data, const Text& passphrase, std::uint16_t method,
                         bool descriptorFlag, std::uint16_t time) {
  TRawEntry e = PlainEntry(name, data, method);
  e.Time = time;
  // Bit 0 marks the entry as encrypted and bit 3 announces a data descriptor, so 9 sets both.
  e.Flags = descriptorFlag ? 9 : 1;
  // The shift puts the time's high byte where the CRC-32 has its own: time 0x6000 gives
  // 0x60000000, top byte 0x60.
  const std::uint32_t check = descriptorFlag ? static_cast<std::uint32_t>(e.Time) << 16 : e.CRC;
  TMemoryStream out;
  TZipEncryptStream encrypt(out, check, passphrase);
  encrypt.WriteText(e.Stored);
  e.Stored = out.TakeBytes();
  // The encryption header makes the stored bytes 12 longer; CRC-32 and uncompressed size stay
  // those of the plain data.
  e.CompressedSize = static_cast<std::uint32_t>(e.Stored.size());
  return e;
}

std::vector<Text> EntryNames(IZipFile* archive) {
  std::vector<Text> names;
  for (std::int32_t i = 0; i < archive->GetCount(); ++i) names.push_back(archive->GetEntry(i)->GetFileName());
  return names;
}

std::vector<Text> SortedNames(IZipFile* archive) {
  std::vector<Text> names = EntryNames(archive);
  std::sort(names.begin(), names.end());
  return names;
}

std::int64_t TFailingStream::Read(void* buffer, std::int64_t count) {
  // The requested count decides: with FFailAt 10 at position 8, a read of 2 passes and a read of 3
  // throws, delivering nothing.
  if (count > 0 && Position() + count > FFailAt) throw EInOutError(Message(), EIO);
  return TMemoryStream::Read(buffer, count);
}

const Text& TFailingStream::Message() {
  static const Text message = "Cannot read \"disk.zip\". Input/output error";
  return message;
}

void WriteSparseFile(const Text& path, std::int64_t offset, const Text& bytes) {
  TFileStream file(path, TFileMode::Create);
  // Seeking past the end writes nothing, which is what leaves the hole.
  file.Seek(offset, soBeginning);
  file.WriteText(bytes);
}

bool HavePeer(const char* program) {
  if (RunCommand(Format("command -v %s >/dev/null 2>&1", Text(program))) == 0) return true;
  // ADD_FAILURE does not leave the function, so the caller still gets false and can stop its test.
  if (PeersRequired()) ADD_FAILURE() << program << " is not installed (CI is set: every peer must be there)";
  return false;
}
