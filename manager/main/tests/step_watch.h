// A window test that hangs (a modal dialog nobody answers, input that never
// arrives) fails with the step it hung in instead of waiting for ctest's
// limit: the fixture names each step it takes, and a watchdog thread ends
// the test program when one step has lasted longer than its limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace manager_test {

class StepWatch {
 public:
  static constexpr std::chrono::seconds kLimit{60};

  // One step, named while it lasts; steps nest ("Command 32791 > xdotool").
  class Step {
   public:
    explicit Step(std::string name) { Watch().Enter(std::move(name)); }
    ~Step() { Watch().Leave(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
  };

 private:
  using Clock = std::chrono::steady_clock;

  static StepWatch& Watch() {
    static StepWatch watch;
    return watch;
  }

  StepWatch() : m_thread([this] { Run(); }) {}
  ~StepWatch() {
    {
      std::lock_guard lock(m_mutex);
      m_ending = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

  void Enter(std::string name) {
    std::lock_guard lock(m_mutex);
    if (m_steps.empty()) m_deadline = Clock::now() + kLimit;
    m_steps.push_back(std::move(name));
    m_starts.push_back(Clock::now());
    m_wake.notify_all();
  }
  // With LORVIK_STEP_TIMES set, each step's time goes to standard error.
  void Leave() {
    std::lock_guard lock(m_mutex);
    if (std::getenv("LORVIK_STEP_TIMES") != nullptr) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                            m_starts.back());
      std::fprintf(stderr, "step %lld ms: %s\n", static_cast<long long>(ms.count()),
                   m_steps.back().c_str());
    }
    m_steps.pop_back();
    m_starts.pop_back();
  }

  void Run() {
    std::unique_lock lock(m_mutex);
    while (!m_ending) {
      if (!m_steps.empty() && Clock::now() >= m_deadline) Hung();
      m_wake.wait_for(lock, std::chrono::milliseconds(200));
    }
  }

  [[noreturn]] void Hung() {
    std::string path;
    for (const auto& step : m_steps) path += (path.empty() ? "" : " > ") + step;
    std::fprintf(stderr, "FAILED: the window test hung for %lld s in step: %s\n",
                 static_cast<long long>(kLimit.count()), path.c_str());
    std::fflush(stderr);
    std::_Exit(3);
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<std::string> m_steps;
  std::vector<Clock::time_point> m_starts;
  Clock::time_point m_deadline{};
  bool m_ending = false;
  std::thread m_thread;
};

}  // namespace manager_test
