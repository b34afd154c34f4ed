// The substrate's worker thread: runs work that must not run where it
// arises, such as the IRP_MJ_CLOSE of a file whose last request completed
// under a driver's spin lock.
#include <thread>

#include "machine.h"

namespace substrate {
namespace {

struct WorkQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> items;
  bool busy = false;
  bool started = false;

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return !items.empty(); });
      auto work = std::move(items.front());
      items.pop_front();
      busy = true;
      lock.unlock();
      work();
      lock.lock();
      busy = false;
      changed.notify_all();
    }
  }
};

WorkQueue& Queue() {
  static auto* queue = new WorkQueue;
  return *queue;
}

}  // namespace

void PostWork(std::function<void()> work) {
  WorkQueue& queue = Queue();
  std::lock_guard lock(queue.mutex);
  if (!queue.started) {
    queue.started = true;
    std::thread([&queue] { queue.Run(); }).detach();
  }
  queue.items.push_back(std::move(work));
  queue.changed.notify_all();
}

void WaitForIdleWork() {
  WorkQueue& queue = Queue();
  std::unique_lock lock(queue.mutex);
  queue.changed.wait(lock, [&] { return queue.items.empty() && !queue.busy; });
}

}  // namespace substrate
