// Numbers read from text (command lines, settings, published files) one way:
// the whole text is a decimal number within [low, high], or it is refused.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace lorvik {

template <typename T>
std::optional<T> ParseNumber(std::string_view text, T low, T high) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace lorvik
