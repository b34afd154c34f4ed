// The text a registry filler writes as its value number `index`: the index
// first, so that a reader can tell which write it holds, then padding to
// `size` characters.
#pragma once

#include <algorithm>
#include <string>

inline std::string RegistryFillText(long index, std::size_t size) {
  std::string text = std::to_string(index) + ":";
  text.resize(std::max(size, text.size()), static_cast<char>('a' + index % 26));
  return text;
}
