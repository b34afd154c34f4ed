// Cutting a socketcand byte stream into messages (see socketcand/codec.h).
#include <wire/socketcand_codec.h>

namespace socketcand {

void MessageReader::Feed(const char* data, std::size_t size) {
  buffer_.append(data, size);
}

// Returns at most one message per call. Bytes before '<' and everything consumed are erased, while
// skipping_ persists across calls to drop an overlong message until its '>'.
std::optional<std::string> MessageReader::Next() {
  std::size_t pos = 0;
  std::optional<std::string> message;
  while (!message) {
    if (skipping_) {
      const std::size_t close = buffer_.find('>', pos);
      if (close == std::string::npos) {
        pos = buffer_.size();
        break;
      }
      pos = close + 1;
      skipping_ = false;
    }
    const std::size_t open = buffer_.find('<', pos);
    if (open == std::string::npos) {
      pos = buffer_.size();
      break;
    }
    pos = open;
    const std::size_t close = buffer_.find('>', open);
    // Without a '>', a remainder of kMaxMessage bytes is already too long, because adding '>'
    // would exceed the limit.
    const bool tooLong = close == std::string::npos ? buffer_.size() - open >= kMaxMessage
                                                    : close - open + 1 > kMaxMessage;
    if (tooLong) {
      ++overlong_;
      // Each overlong message is counted once. If its end has not arrived yet, skipping_ drops the
      // bytes that follow until a '>' appears.
      skipping_ = close == std::string::npos;
      pos = skipping_ ? buffer_.size() : close + 1;
      continue;
    }
    if (close == std::string::npos) {
      break;  // a partial message waits for more bytes
    }
    message = buffer_.substr(open, close - open + 1);
    pos = close + 1;
  }
  buffer_.erase(0, pos);
  return message;
}

}  // namespace socketcand
