// The single-instance mutex.
#include "main/single_instance.h"

namespace name_main {

CSingleInstance::CSingleInstance() {
  m_mutex = CreateMutexA(nullptr, FALSE, "{7B407B6C-92A9-4678-BFD8-4DE0CFC04F94}");
  // GetLastError must be read straight after CreateMutexA: when the mutex already exists it is
  // still opened, and only this error tells a later copy apart from the first.
  m_first = m_mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

CSingleInstance::~CSingleInstance() {
  if (m_mutex != nullptr) CloseHandle(m_mutex);
}

}  // namespace name_main
