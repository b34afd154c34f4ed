// The program's profile in the current user's registry: under
// "Software\Lorvik V1.00\Lorvik", one key per section.
#pragma once

#include <win32/types.h>

#include <string>
#include <vector>

namespace name_main {

class CProfile {
 public:
  static INT GetInt(const std::string& section, const std::string& key, INT def);
  static void WriteInt(const std::string& section, const std::string& key, INT value);
  static std::string GetString(const std::string& section, const std::string& key,
                               const std::string& def = {});
  static void WriteString(const std::string& section, const std::string& key,
                          const std::string& value);

  // The recent-file list ("Recent File List", "File1".."File4"), newest first.
  static std::vector<std::string> RecentFiles();
  static void WriteRecentFiles(const std::vector<std::string>& files);

  // The language of the user interface ("Settings", "Current Language"):
  // installs the remembered one (the locale's when none is: Chinese for a
  // "zh" locale, else English; Chinese for a value naming neither) and
  // returns the id installed, 0 for the built-in texts. WriteLanguage keeps
  // the one chosen.
  static UINT InstallLanguage();
  static void WriteLanguage(WORD languageId);
};

inline constexpr int kRecentFileCount = 4;

// `files` with `path` put first (an earlier entry of it removed), cut to
// kRecentFileCount.
std::vector<std::string> WithRecentFile(std::vector<std::string> files, const std::string& path);

}  // namespace name_main
