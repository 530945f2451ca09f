// The JSON reader: recursive descent over the bytes, with a depth limit.
#include "Tools/UpdateTest/Results/KPJ5JsonValue.h"

#include <charconv>

#include "Platform/Exceptions.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"

namespace {

// Turns a JSON text into a tree in one forward pass. ParseJson sets a reader over the text, and
// Document reads one value and accepts only blanks after it. Value picks the kind from the first
// byte and calls itself for members and elements. The methods share the position FAt and move it
// past what they take, so an error can name the byte reached. Errors are thrown, so a caller gets
// a whole tree or none.
constexpr int kMaxDepth = 64;

class TJsonReader {
 public:
  explicit TJsonReader(std::string_view text) : FText(text) {}

  TKPJ5JsonValue Document() {
    TKPJ5JsonValue value = Value(0);
    Blanks();
    if (FAt != FText.size()) Fail(KPJ5Text::JsonTrailing);
    return value;
  }

 private:
  [[noreturn]] void Fail(const char* what) const {
    throw Exception(Format(KPJ5Text::JsonBadAt, static_cast<long long>(FAt), Text(what)),
                    TErrorKind::Damaged);
  }
  void Blanks() {
    while (FAt < FText.size() &&
           (FText[FAt] == ' ' || FText[FAt] == '\t' || FText[FAt] == '\n' || FText[FAt] == '\r'))
      ++FAt;
  }
  // Raises at the end of the text, so a caller may step over the byte it got without a bounds
  // check of its own.
  char Peek() {
    if (FAt >= FText.size()) Fail(KPJ5Text::JsonEnd);
    return FText[FAt];
  }
  void Expect(char c) {
    if (Peek() != c) Fail(KPJ5Text::JsonUnexpected);
    ++FAt;
  }
  void Word(std::string_view word) {
    // Near the end substr gives fewer bytes, so a cut "tru" compares unequal. What follows the
    // word is not looked at here: "truex" fails at the caller's next check.
    if (FText.substr(FAt, word.size()) != word) Fail(KPJ5Text::JsonUnexpected);
    FAt += word.size();
  }

  TKPJ5JsonValue Value(int depth) {
    // The outermost value has depth 0, so a value inside 64 containers is still read and one
    // inside 65 is refused. The limit keeps a hostile nesting from exhausting the stack.
    if (depth > kMaxDepth) Fail(KPJ5Text::JsonTooDeep);
    Blanks();
    TKPJ5JsonValue value;
    switch (Peek()) {
      case '{':
        value.Type = TKPJ5JsonValue::TType::Object;
        ++FAt;
        Blanks();
        // Only here may the brace follow at once. After a comma the loop demands a name, so
        // {"a":1,} fails in String.
        if (Peek() == '}') {
          ++FAt;
          return value;
        }
        for (;;) {
          Blanks();
          Text name = String();
          Blanks();
          Expect(':');
          TKPJ5JsonValue member = Value(depth + 1);
          // A name given twice is kept twice; Find returns the first.
          value.Members.push_back({std::move(name), std::move(member)});
          Blanks();
          if (Peek() == '}') break;
          Expect(',');
        }
        ++FAt;
        return value;
      case '[':
        value.Type = TKPJ5JsonValue::TType::Array;
        ++FAt;
        Blanks();
        if (Peek() == ']') {
          ++FAt;
          return value;
        }
        for (;;) {
          // A bracket right after a comma reaches Value, which knows no value starting with it, so
          // [1,] is refused.
          value.Items.push_back(Value(depth + 1));
          Blanks();
          if (Peek() == ']') break;
          Expect(',');
        }
        ++FAt;
        return value;
      case '"':
        value.Type = TKPJ5JsonValue::TType::String;
        value.String = String();
        return value;
      case 't':
        Word("true");
        value.Type = TKPJ5JsonValue::TType::Boolean;
        value.Boolean = true;
        return value;
      case 'f':
        Word("false");
        value.Type = TKPJ5JsonValue::TType::Boolean;
        return value;
      case 'n':
        Word("null");
        // Type is Null from the start, so nothing needs setting.
        return value;
      default:
        if (Peek() != '-' && (Peek() < '0' || Peek() > '9')) Fail(KPJ5Text::JsonUnexpected);
        value.Type = TKPJ5JsonValue::TType::Number;
        value.Number = Number();
        return value;
    }
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  double Number() {
    // The grammar is checked by hand first because from_chars alone is looser: it would take "01",
    // "1." or ".5".
    const size_t start = FAt;
    const auto digits = [&] {
      const size_t first = FAt;
      while (FAt < FText.size() && FText[FAt] >= '0' && FText[FAt] <= '9') ++FAt;
      if (FAt == first) Fail(KPJ5Text::JsonBadNumber);
      return FAt - first;
    };
    if (FAt < FText.size() && FText[FAt] == '-') ++FAt;
    const size_t integer = FAt;
    // `integer` lies past the sign, so "0" and "-0" pass while "01" and "-01" are refused.
    if (digits() > 1 && FText[integer] == '0') Fail(KPJ5Text::JsonBadNumber);
    if (FAt < FText.size() && FText[FAt] == '.') {
      ++FAt;
      digits();
    }
    if (FAt < FText.size() && (FText[FAt] == 'e' || FText[FAt] == 'E')) {
      ++FAt;
      if (FAt < FText.size() && (FText[FAt] == '+' || FText[FAt] == '-')) ++FAt;
      digits();
    }
    double value = 0;
    const auto result = std::from_chars(FText.data() + start, FText.data() + FAt, value);
    // A number out of double's range, such as 1e999, is reported in `ec` and refused.
    if (result.ec != std::errc() || result.ptr != FText.data() + FAt) Fail(KPJ5Text::JsonBadNumber);
    return value;
  }

  unsigned Hex4() {
    // Checked once for all four digits, so the loop can index without a check.
    if (FAt + 4 > FText.size()) Fail(KPJ5Text::JsonEnd);
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = FText[FAt++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) Fail(KPJ5Text::JsonBadEscape);
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
  }

  // Packs the code's bits six at a time into continuation bytes, the rest into the lead byte:
  // 0x20AC gives E2 82 AC.
  static void AppendUtf8(Text& out, char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  Text String() {
    Expect('"');
    Text out;
    for (;;) {
      const char c = Peek();
      ++FAt;
      if (c == '"') return out;
      // The cast matters where char is signed: bytes from 0x80 on, as in UTF-8 text, would be
      // negative and be taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        --FAt;
        Fail(KPJ5Text::JsonControl);
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      const char escape = Peek();
      ++FAt;
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t code = Hex4();
          // A low surrogate is valid only after a high one, where the branch below takes it; met
          // here it stands alone.
          if (code >= 0xDC00 && code <= 0xDFFF) Fail(KPJ5Text::JsonBadEscape);
          if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate only as the first of a pair.
            if (FText.substr(FAt, 2) != "\\u") Fail(KPJ5Text::JsonBadEscape);
            FAt += 2;
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail(KPJ5Text::JsonBadEscape);
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          // Back over the backslash and the letter, so that the error names where the escape
          // starts.
          FAt -= 2;
          Fail(KPJ5Text::JsonBadEscape);
      }
    }
  }

  std::string_view FText;
  size_t FAt = 0;
};

}  // namespace

const TKPJ5JsonValue* TKPJ5JsonValue::Find(std::string_view name) const {
  for (const TMember& member : Members) {
    // The pointer leads into this tree and holds only while the tree lives and its Members are
    // unchanged.
    if (member.Name == name) return &member.Value;
  }
  return nullptr;
}

TKPJ5JsonValue ParseJson(std::string_view text) { return TJsonReader(text).Document(); }
