// The JSON reader.
#include "Tools/UpdateTest/Results/KPJ5JsonReader.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "Tools/UpdateTest/Report/KPJ5ToolText.h"

namespace {
// Deeper nesting than any file of ours holds is refused before it costs the stack.
constexpr int kMaxDepth = 64;

// Takes the shortest form that holds the code. 0x20AC needs three bytes: 0xE0 | 2, 0x80 | 0x02 and
// 0x80 | 0x2C, giving E2 82 AC. Surrogates do not get here, as String refuses or joins them first.
void AppendUtf8(Text& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}
}  // namespace

// The position is FAt as it stands, a byte offset into the text given to the reader: for a history
// line, into that line. It raises in every case, so nothing after a call to it runs.
void TKPJ5JsonReader::Fail(const Text& what) const {
  throw EKPJ5JsonError(Format(KPJ5Text::JsonAt, what, IntToStr(static_cast<std::int64_t>(FAt))));
}

void TKPJ5JsonReader::Blanks() {
  while (FAt < FText.size()) {
    const char c = FText[FAt];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++FAt;
  }
}

// Skips blanks but consumes nothing else. When it returns, FText[FAt] exists, which Peek and
// Number rely on.
char TKPJ5JsonReader::Next() {
  Blanks();
  if (FAt >= FText.size()) Fail(KPJ5Text::JsonCutShort);
  return FText[FAt];
}

void TKPJ5JsonReader::Expect(char c) {
  if (Next() != c) Fail(Format(KPJ5Text::JsonExpected, c));
  ++FAt;
}

void TKPJ5JsonReader::Literal(std::string_view word) {
  Blanks();
  // Only the word's own length is compared: "nullx" passes here and fails at the next call, which
  // finds the x.
  if (FText.substr(FAt, word.size()) != word) Fail(KPJ5Text::JsonNoValue);
  FAt += word.size();
}

// Judges by the first byte alone and consumes no part of the value; the call that reads it checks
// the rest.
TKPJ5JsonReader::TKind TKPJ5JsonReader::Peek() {
  switch (Next()) {
    case '{':
      return TKind::Object;
    case '[':
      return TKind::Array;
    case '"':
      return TKind::String;
    case 't':
      return TKind::True;
    case 'f':
      return TKind::False;
    case 'n':
      return TKind::Null;
    default: {
      const char c = FText[FAt];
      if (c == '-' || (c >= '0' && c <= '9')) return TKind::Number;
      Fail(KPJ5Text::JsonNoValue);
    }
  }
}

// FFirst says that no comma is due. One flag serves every depth: opening a container sets it, and
// closing one clears it, since the closed container is then a finished value of its parent.
void TKPJ5JsonReader::BeginObject() {
  Expect('{');
  if (++FDepth > kMaxDepth) Fail(KPJ5Text::JsonTooDeep);
  FFirst = true;
}

// Call it until it gives false, consuming the member's value in between. A comma before the
// closing brace is refused, because a key must follow it.
bool TKPJ5JsonReader::NextMember(std::string_view& key) {
  const char c = Next();
  if (c == '}') {
    ++FAt;
    --FDepth;
    FFirst = false;
    return false;
  }
  if (!FFirst) {
    if (c != ',') Fail(KPJ5Text::JsonNoMemberEnd);
    ++FAt;
  }
  FFirst = true;
  // A key with escapes lives in FKeyScratch, which a later key overwrites, one in a nested object
  // included; callers therefore compare the key before reading the value.
  key = String(FKeyScratch);
  Expect(':');
  // String cleared the flag after the key, but the member's value is still to come.
  FFirst = true;
  return true;
}

void TKPJ5JsonReader::BeginArray() {
  Expect('[');
  if (++FDepth > kMaxDepth) Fail(KPJ5Text::JsonTooDeep);
  FFirst = true;
  // An empty array closes at once.
}

bool TKPJ5JsonReader::NextElement() {
  const char c = Next();
  if (c == ']') {
    ++FAt;
    --FDepth;
    FFirst = false;
    return false;
  }
  if (!FFirst) {
    if (c != ',') Fail(KPJ5Text::JsonNoElementEnd);
    ++FAt;
  }
  FFirst = true;
  // True promises only a place for an element: in "[1,]" the comma passes, and the caller's read
  // of the value fails at the bracket.
  return true;
}

// The result views either the source text or scratch, so it holds only while both stay unchanged.
std::string_view TKPJ5JsonReader::String(Text& scratch) {
  Expect('"');
  const size_t start = FAt;
  // The common case: no escape, no control byte; a view into the text.
  while (FAt < FText.size()) {
    const char c = FText[FAt];
    if (c == '"') {
      ++FAt;
      FFirst = false;
      // FAt is already past the closing quote: with quotes at 0 and 4, start is 1, FAt is 5 and
      // the length is 5 - 1 - 1 = 3.
      return FText.substr(start, FAt - 1 - start);
    }
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would count as
    // control bytes.
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) break;
    ++FAt;
  }
  scratch.assign(FText.substr(start, FAt - start));
  while (FAt < FText.size()) {
    const char c = FText[FAt++];
    if (c == '"') {
      FFirst = false;
      return scratch;
    }
    if (static_cast<unsigned char>(c) < 0x20) Fail(KPJ5Text::JsonControl);
    if (c != '\\') {
      scratch += c;
      continue;
    }
    // A backslash as the last byte leaves the loop for the failure after it.
    if (FAt >= FText.size()) break;
    const char e = FText[FAt++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        scratch += e;
        break;
      case 'b':
        scratch += '\b';
        break;
      case 'f':
        scratch += '\f';
        break;
      case 'n':
        scratch += '\n';
        break;
      case 'r':
        scratch += '\r';
        break;
      case 't':
        scratch += '\t';
        break;
      case 'u': {
        const auto hex4 = [&](unsigned& code) {
          // FAt moves only when all four digits are good.
          if (FAt + 4 > FText.size()) return false;
          code = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = HexDigitValue(FText[FAt + i]);
            if (digit < 0) return false;
            code = code * 16 + static_cast<unsigned>(digit);
          }
          FAt += 4;
          return true;
        };
        unsigned code = 0;
        if (!hex4(code)) Fail(KPJ5Text::JsonShortUnicode);
        if (code >= 0xD800 && code <= 0xDBFF) {
          unsigned low = 0;
          if (FText.substr(FAt, 2) != "\\u") Fail(KPJ5Text::JsonLoneSurrogate);
          FAt += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) Fail(KPJ5Text::JsonLoneSurrogate);
          // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
          Fail(KPJ5Text::JsonLoneSurrogate);
        }
        AppendUtf8(scratch, code);
        break;
      }
      default:
        Fail(KPJ5Text::JsonUnknownEscape);
    }
  }
  Fail(KPJ5Text::JsonOpenString);
}

Text TKPJ5JsonReader::String() {
  Text scratch;
  return Text(String(scratch));
}

double TKPJ5JsonReader::Number() {
  if (Peek() != TKind::Number) Fail(KPJ5Text::JsonNoNumber);
  // The grammar of JSON: no "+", no leading zeros, no "inf" or "nan" (which from_chars takes).
  size_t end = FAt;
  if (FText[end] == '-') ++end;
  const auto digits = [&] {
    const size_t from = end;
    while (end < FText.size() && FText[end] >= '0' && FText[end] <= '9') ++end;
    return end - from;
  };
  const size_t integer = digits();
  // For "-012" end is 4 and integer is 3, so the digit looked at is the one at 1, a zero, and the
  // number is refused; "0.5" has one integer digit and passes.
  if (integer == 0 || (integer > 1 && FText[end - integer] == '0')) Fail(KPJ5Text::JsonBadNumber);
  if (end < FText.size() && FText[end] == '.') {
    ++end;
    if (digits() == 0) Fail(KPJ5Text::JsonBadNumber);
  }
  if (end < FText.size() && (FText[end] == 'e' || FText[end] == 'E')) {
    ++end;
    if (end < FText.size() && (FText[end] == '+' || FText[end] == '-')) ++end;
    if (digits() == 0) Fail(KPJ5Text::JsonBadNumber);
  }
  double value = 0;
  const auto result = std::from_chars(FText.data() + FAt, FText.data() + end, value);
  if (result.ptr != FText.data() + end) Fail(KPJ5Text::JsonBadNumber);
  // Out of range: from_chars leaves the value; a number too large for a double is refused.
  if (result.ec != std::errc()) Fail(KPJ5Text::JsonNumberRange);
  // Moved only now, so a failure above reports where the number starts.
  FAt = end;
  FFirst = false;
  return value;
}

bool TKPJ5JsonReader::Boolean() {
  const TKind kind = Peek();
  if (kind == TKind::True) {
    Literal("true");
  } else if (kind == TKind::False) {
    Literal("false");
  } else {
    Fail(KPJ5Text::JsonNoBoolean);
  }
  FFirst = false;
  return kind == TKind::True;
}

bool TKPJ5JsonReader::Null() {
  if (Peek() != TKind::Null) return false;
  Literal("null");
  FFirst = false;
  return true;
}

// Reads the value with the same calls as a wanted one, so malformed content is refused even where
// it is not used. The depth limit in the Begin calls bounds the recursion.
void TKPJ5JsonReader::Skip() {
  switch (Peek()) {
    case TKind::Object: {
      BeginObject();
      std::string_view key;
      while (NextMember(key)) Skip();
      break;
    }
    case TKind::Array:
      BeginArray();
      while (NextElement()) Skip();
      break;
    case TKind::String: {
      Text scratch;
      String(scratch);
      break;
    }
    case TKind::Number:
      Number();
      break;
    case TKind::True:
    case TKind::False:
      Boolean();
      break;
    case TKind::Null:
      Null();
      break;
  }
  FFirst = false;
}

// Without this call, text after the document's closing brace would go unnoticed.
void TKPJ5JsonReader::End() {
  Blanks();
  if (FAt != FText.size()) Fail(KPJ5Text::JsonTrailing);
}
