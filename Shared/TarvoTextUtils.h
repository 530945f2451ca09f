// Text helpers: a lookup in a list of texts and a regular-expression test.
#pragma once

#include <initializer_list>
#include <span>
#include <utility>

#include "Platform/Exceptions.h"
#include "Platform/Text.h"

// A pattern that does not compile, or a subject the engine gives up on; the message names the
// pattern and the reason. A Bug: the patterns are the code's own.
class ERegexError : public Exception {
 public:
  explicit ERegexError(Text message) : Exception(std::move(message), TErrorKind::Bug) {}
  ~ERegexError() override;
};

// Index of the first row equal to `text` ignoring the case of ASCII letters (every other byte
// must match), or -1 when there is none.
int IndexOfText(const Text& text, std::span<const Text> list);
int IndexOfText(const Text& text, std::initializer_list<Text> list);

// True when `subject` holds a match of `pattern` anywhere (ECMAScript syntax, case-sensitive).
// "^" and "$" match only at the start and end of the subject, never at line breaks inside it.
// Raises ERegexError when the pattern does not compile or the engine gives up on the subject.
bool RegexMatch(const Text& pattern, const Text& subject);
