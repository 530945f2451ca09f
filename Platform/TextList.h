// The text list: an ordered list of texts saved as and loaded from a file of lines, each
// line ended by CR LF, without a byte-order mark.
#pragma once

#include <vector>

#include "Platform/Text.h"

class TTextList {
 public:
  TTextList() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  // Appends a text as one entry (it may itself hold CR LF pairs); returns its index.
  int Add(Text item);
  void Delete(int index);
  void Clear() { FItems.clear(); }
  const Text& operator[](int index) const { return FItems.at(static_cast<size_t>(index)); }
  Text& operator[](int index) { return FItems.at(static_cast<size_t>(index)); }
  // Index of the first entry equal to `item` ignoring ASCII case, or -1.
  int IndexOf(const Text& item) const;

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }
  const std::vector<Text>& Items() const { return FItems; }

  // Every entry followed by CR LF.
  Text GetText() const;
  // Splits bytes into lines at CR LF, LF or CR; a final line break adds no empty line.
  void SetText(const Text& bytes);

  // Replaces the list by the lines of the file; raises EFOpenError when it cannot be read.
  void LoadFromFile(const Text& fileName);
  // Writes GetText() to the file, replacing an existing one. The file is written beside and
  // renamed into place, so that a reader never sees a half-written file under this name.
  void SaveToFile(const Text& fileName) const;

 private:
  std::vector<Text> FItems;
};
