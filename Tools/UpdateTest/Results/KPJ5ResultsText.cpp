// Texts inside the results files.
#include "Tools/UpdateTest/Results/KPJ5ResultsText.h"

#include <charconv>
#include <cmath>

#include "Platform/Streams.h"

namespace KPJ5ResultsText {
namespace {
// The length of the valid UTF-8 sequence at `at`, or 0 when none starts there.
size_t SequenceLength(std::string_view text, size_t at) {
  // Unsigned, so that the comparisons with 0x80 and above hold where char is signed. The caller
  // ensures that at lies inside the text.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned min = 0;
  unsigned code = 0;
  // 0xC0 and 0xC1 are left out, as they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not valid.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates, and values past the last
  // code point (F4 90 80 80 gives 0x110000).
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendHex(Text& out, unsigned char byte) {
  out += '%';
  out += IntToHex(byte, 2);
}
}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

Text PercentEscaped(std::string_view text) {
  Text out;
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceLength(text, i);
    // "%" is escaped as well, so that the result can be turned back without doubt: "50%" becomes
    // "50%25".
    if (length == 0 || text[i] == '%') {
      AppendHex(out, static_cast<unsigned char>(text[i]));
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

Text Readable(std::string_view text) {
  Text out;
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceLength(text, i);
    if (length == 0) {
      // One U+FFFD for each bad byte; reading resumes at the very next one, so valid characters
      // after it survive.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

Text JsonString(std::string_view utf8) {
  Text out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        // So that the text can stand inside an HTML script element.
        out += "\\u003c";
        break;
      default:
        // Bytes from 0x80 up pass unchanged, so the input must already be valid UTF-8.
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00" + IntToHex(byte, 2);
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

Text JsonNumber(double value) {
  // JSON has no NaN or infinity.
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  // Gives the shortest digits that read back as the same double, whatever the locale: 0.1 stays
  // "0.1". No terminator is written, so the end comes from result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Text(buffer, result.ptr);
}

Text MarkupText(std::string_view text) {
  Text out;
  for (const char c : Readable(text)) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Dropped, not escaped: XML 1.0 does not allow these control characters below 0x20 even as
        // references.
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) continue;
        out += c;
    }
  }
  return out;
}

std::optional<double> RelativeDifference(const TKPJ5ProjectRecord& record) {
  // An old total of 0 leaves nothing to divide by.
  if (!record.HasTotals || record.OldTotal == 0) return std::nullopt;
  // Dividing by the absolute value keeps the sign as the direction of change: from -100 to -90 is
  // +0.1.
  return (record.NewTotal - record.OldTotal) / std::fabs(record.OldTotal);
}

Text ReportText(const Text& runFolder, const TKPJ5ProjectRecord& record) {
  if (record.Report.empty()) return Text();
  TMemoryStream report;
  // The two are joined as they are, so runFolder has to end with its separator.
  report.LoadFromFile(runFolder + record.Report);
  return report.TakeBytes();
}
}  // namespace KPJ5ResultsText
