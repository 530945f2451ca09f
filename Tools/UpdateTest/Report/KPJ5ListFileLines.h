// The lines of a list file that a user writes (the password file, the known problems): each
// with its number from 1, a CR before its LF dropped, empty lines and lines that start with "#"
// passed over.
#pragma once

#include <string_view>

template <typename TTake>
void ForEachListFileLine(std::string_view content, TTake&& take) {
  int number = 0;
  while (!content.empty()) {
    const size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    take(line, number);
  }
}
