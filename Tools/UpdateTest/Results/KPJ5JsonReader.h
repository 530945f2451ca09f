// A JSON reader that walks the text value by value (no tree is built), for the files of earlier
// runs that a run reads back: a baseline's results.json and the history's lines. Strings come
// as views into the text when they hold no escape, so that large files read fast.
#pragma once

#include <string_view>

#include "Platform/Exceptions.h"
#include "Platform/Text.h"

// Text that is no JSON, or not the JSON expected. Damaged; the message says what and where.
class EKPJ5JsonError : public Exception {
 public:
  explicit EKPJ5JsonError(Text message) : Exception(std::move(message), TErrorKind::Damaged) {}
};

class TKPJ5JsonReader {
 public:
  enum class TKind { Object, Array, String, Number, True, False, Null };

  // Reads `text`, which must outlive the reader.
  explicit TKPJ5JsonReader(std::string_view text) : FText(text) {}

  // The kind of the next value (raises at the end of the text or on a byte no value starts with).
  TKind Peek();
  // An object: BeginObject, then NextMember until it gives false (after the closing brace).
  void BeginObject();
  bool NextMember(std::string_view& key);
  // An array: BeginArray, then NextElement until it gives false.
  void BeginArray();
  bool NextElement();
  // A string; the view is into the text, or into `scratch` when it held escapes.
  std::string_view String(Text& scratch);
  Text String();
  double Number();
  bool Boolean();
  // Takes a null and gives true, or gives false and takes nothing.
  bool Null();
  // Passes over the next value, whatever it holds.
  void Skip();
  // Only blanks are left.
  void End();
  // Raises EKPJ5JsonError saying `what` at the place reached.
  [[noreturn]] void Fail(const Text& what) const;

 private:
  void Blanks();
  char Next();
  void Expect(char c);
  void Literal(std::string_view word);

  std::string_view FText;
  size_t FAt = 0;
  // Per open object or array: whether a member or element has been read (a comma is due).
  bool FFirst = true;
  int FDepth = 0;
  Text FKeyScratch;  // a key that held escapes
};
