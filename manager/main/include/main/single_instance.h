// The single-instance rule: the named mutex
// "{7B407B6C-92A9-4678-BFD8-4DE0CFC04F94}", created without ownership and
// held for the life of the process.
#pragma once

#include <win32/win32.h>

namespace name_main {

class CSingleInstance {
 public:
  CSingleInstance();
  ~CSingleInstance();
  CSingleInstance(const CSingleInstance&) = delete;
  CSingleInstance& operator=(const CSingleInstance&) = delete;

  // False when another process already held the name.
  bool First() const { return m_first; }

 private:
  HANDLE m_mutex = nullptr;
  bool m_first = true;
};

}  // namespace name_main
