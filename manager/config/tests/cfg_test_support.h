// Configuration tests: files in the machine folder, loaded into the real
// bridge on a fresh machine.
#pragma once

#include <config/cfg.h>
#include <config/cfg_format.h>
#include <core_machine.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace cfg_testing {

// Tests write their files into the folder named by LORVIK_MACHINE_DIR and load them into the
// bridge of the base class's fresh machine; every CCfg made here uses that machine's env.
class CfgMachine : public core_testing::CoreMachine {
 protected:
  static std::string PathOf(const std::string& name) {
    return (std::filesystem::path(std::getenv("LORVIK_MACHINE_DIR")) / name).string();
  }
  static std::string Write(const std::string& name, const std::string& text) {
    const std::string path = PathOf(name);
    // Binary mode keeps "\r\n" endings and non-UTF-8 bytes exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::unique_ptr<name_config::CCfg> Load(const std::string& path,
                                          std::unique_ptr<name_config::ICfgDialog> dialog = {}) {
    // Passes FALSE so the file is loaded; the tests pass TRUE when they make a new configuration.
    return std::make_unique<name_config::CCfg>(env, path, FALSE, std::move(dialog));
  }

  // "port:type:index:channel:desc" of every record the bridge holds, in its order.
  static std::vector<std::string> BridgeMappings() {
    VComMapItem** records = nullptr;
    INT count = 0;
    QGetDev(&records, &count);
    std::vector<std::string> rows;
    for (INT i = 0; i < count; ++i) {
      rows.push_back(Row(*records[i]));
    }
    // Frees only the array QGetDev filled; the records it points to are left alone.
    delete[] records;
    return rows;
  }
  static std::vector<std::string> ListMappings(const name_config::CCfg& cfg) {
    std::vector<std::string> rows;
    for (const VComMapItem* item : cfg.Data().Mappings()) {
      rows.push_back(Row(*item));
    }
    return rows;
  }
  // Fields are joined by ":" so that bridge and list rows compare as plain strings.
  static std::string Row(const VComMapItem& item) {
    return std::to_string(item.PortNo) + ":" + std::to_string(item.DevType) + ":" +
           std::to_string(item.DevIndex) + ":" + std::to_string(item.CANIndex) + ":" + item.Desc;
  }
};

}  // namespace cfg_testing
