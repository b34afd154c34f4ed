// Writing and reading the bus server's published address.
#include <socketcand/published_address.h>

#include <fstream>
#include <system_error>

namespace socketcand {

// Writes to a ".new" file beside the target and renames it over the published name, instead of
// writing the target in place; errors from the rename are ignored.
void PublishAddress(const std::filesystem::path& dir, const std::string& address) {
  const std::filesystem::path file = dir / kPublishedAddressFile;
  std::error_code ignored;
  // An empty address withdraws the published file; removal errors, such as the file not existing,
  // are ignored.
  if (address.empty()) {
    std::filesystem::remove(file, ignored);
    return;
  }
  const std::filesystem::path written = dir / (std::string(kPublishedAddressFile) + ".new");
  std::ofstream(written) << address << "\n";
  std::filesystem::rename(written, file, ignored);
}

std::optional<std::string> ReadPublishedAddress(const std::filesystem::path& dir) {
  std::ifstream file(dir / kPublishedAddressFile);
  std::string address;
  // Only the first line counts. A missing file or an empty first line gives nullopt.
  if (!std::getline(file, address) || address.empty()) {
    return std::nullopt;
  }
  return address;
}

}  // namespace socketcand
