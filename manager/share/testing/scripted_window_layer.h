// The window layer as the core's tests script it: texts from a table,
// message boxes recorded and answered, progress run headless.
#pragma once

#include <share/gen_global.h>
#include <share/headless_progress.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testing_layer {

struct ShownBox {
  std::string text;
  std::string caption;
  UINT style = 0;
};

class ScriptedWindowLayer : public name_share::IStringTable, public name_share::IMessageBoxes {
 public:
  std::string LoadString(UINT id) const override {
    const auto it = strings.find(id);
    return it != strings.end() ? it->second : std::string();
  }
  INT ShowMessageBox(wxWindow*, const std::string& text, const std::string& caption,
                     UINT style) override {
    std::lock_guard lock(mutex);
    boxes.push_back({text, caption, style});
    return answer;
  }

  std::mutex mutex;
  std::map<UINT, std::string> strings;
  std::vector<ShownBox> boxes;
  INT answer = IDOK;
  name_share::CHeadlessProgressRunner progress;
};

// The global object with its information output kept as lines.
class Global : public name_share::CGenGlobal {
 public:
  explicit Global(ScriptedWindowLayer& layer) : CGenGlobal(layer, layer, layer.progress) {}
  void AddInfoLine(const std::string& text, BOOL, BOOL, INT) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

}  // namespace testing_layer
