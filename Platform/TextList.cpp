// Text list: lines in, lines out.
#include "Platform/TextList.h"

#include "Platform/FileSystem.h"
#include "Platform/Streams.h"

// Keeps the entries in a vector and converts between them and one block of bytes. Loading and
// saving go through SetText and GetText, so an entry that holds a line break comes back from a
// file as several entries.
int TTextList::Add(Text item) {
  FItems.push_back(std::move(item));
  return Count() - 1;
}

void TTextList::Delete(int index) {
  if (index < 0 || index >= Count()) throw EAssertionFailed("TTextList.Delete: index out of range");
  FItems.erase(FItems.begin() + index);
}

int TTextList::IndexOf(const Text& item) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(FItems[static_cast<size_t>(i)], item)) return i;
  }
  return -1;
}

Text TTextList::GetText() const {
  size_t length = 0;
  for (const Text& item : FItems) length += item.size() + 2;
  Text result;
  result.reserve(length);
  for (const Text& item : FItems) {
    result += item;
    result += "\r\n";
  }
  return result;
}

void TTextList::SetText(const Text& bytes) {
  FItems.clear();
  size_t start = 0;
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      // Adds an entry even when it is empty: "a\r\n\nb" gives "a", "" and "b", the CR LF pair
      // being passed over as one break.
      FItems.emplace_back(bytes, start, i - start);
      i += (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < n) FItems.emplace_back(bytes, start, n - start);
}

void TTextList::LoadFromFile(const Text& fileName) {
  TMemoryStream stream;
  stream.LoadFromFile(fileName);
  // Reached only after the whole file is read, so an exception while loading leaves the old
  // entries in place.
  SetText(stream.Bytes());
}

void TTextList::SaveToFile(const Text& fileName) const { WriteFileReplacing(fileName, GetText()); }
