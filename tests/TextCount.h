#pragma once
// How often a row or phrase stands in a log or file text.
#include <cstddef>
#include <string>

// The places in `text` where `what` starts (overlapping ones counted too).
inline size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
