// Texts inside the results files: bytes that are not valid UTF-8, and the escapes of JSON,
// XML and HTML. Shared by the three writers only.
#pragma once

#include <optional>

#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"

namespace KPJ5ResultsText {
bool IsValidUtf8(std::string_view text);
// Every byte of an invalid sequence, and every "%", as "%XX": the bytes can be had back.
Text PercentEscaped(std::string_view text);
// Every byte of an invalid sequence as U+FFFD, for people to read.
Text Readable(std::string_view text);
// A JSON string literal of valid UTF-8.
Text JsonString(std::string_view utf8);
// A number as JSON writes it (shortest text that reads back the same); "null" when it is
// not finite.
Text JsonNumber(double value);
// Readable text for XML and HTML: "&", "<", ">", quotes escaped; control characters other
// than TAB, LF and CR dropped (XML cannot hold them).
Text MarkupText(std::string_view text);
// The relative difference (new − old) / |old|; none when the old total is 0 or unknown.
std::optional<double> RelativeDifference(const TKPJ5ProjectRecord& record);
// The project's report as read from the run's folder; "" when it has none.
Text ReportText(const Text& runFolder, const TKPJ5ProjectRecord& record);
}  // namespace KPJ5ResultsText
