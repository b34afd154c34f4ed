// The service thread: the loop, the gateways per COM name, dev/ports.
#include "serial/gateway_service.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "com_names.h"
#include "event_loop.h"
#include "port_gateway.h"

namespace serial {
namespace {

// Replaces the file in one step (a new file renamed over it), so a reader
// never sees half of it.
void WriteAtomically(const std::filesystem::path& path, const std::string& text) {
  // The staging file sits in the same folder as the target, so the rename replaces the target in
  // one step on the same file system.
  std::filesystem::path staging = path;
  staging += ".new";
  if (FILE* file = std::fopen(staging.c_str(), "w")) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The rename happens only when every byte was written and the close succeeded. Otherwise the
    // old file stays in place, and a partial ".new" file may be left behind with no error
    // reported.
    if (std::fclose(file) == 0 && written) {
      std::error_code ignored;
      std::filesystem::rename(staging, path, ignored);
    }
  }
}

}  // namespace

class GatewayService::Impl {
 public:
  explicit Impl(Options options)
      : options_(std::move(options)), dev_dir_(options_.state_dir / "dev") {}

  // This runs only if Start launched the thread. The gateways are destroyed and dev/ports removed
  // inside a posted task, so that loop-thread-only state is touched on the loop thread before Quit
  // and join.
  ~Impl() {
    if (thread_.joinable()) {
      loop_.Post([this] {
        ports_.clear();
        std::error_code ignored;
        std::filesystem::remove(dev_dir_ / kPortsFile, ignored);
      });
      loop_.Quit();
      thread_.join();
    }
  }

  // Start fails when the loop is not ready or the dev folder cannot be made. In that case no task
  // is scheduled and no thread is started.
  bool Start() {
    std::error_code error;
    std::filesystem::create_directories(dev_dir_, error);
    if (!loop_.Ready() || error) {
      return false;
    }
    for (const std::string& warning : options_.settings.warnings) {
      options_.log(warning);
    }
    loop_.Every(options_.rescan_ms, [this] {
      Follow();
      refusals_.Flush();
    });
    // The first Follow is posted so that the ports appear at once instead of after the first
    // rescan_ms period.
    loop_.Post([this] { Follow(); });
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "lvgateway");
      loop_.Run();
    });
    return true;
  }

  // Rescan blocks the caller until Follow has run on the loop thread. The lambda captures `done`
  // by reference, which holds only because this call waits for it.
  void Rescan() {
    std::promise<void> done;
    loop_.Post([&] {
      Follow();
      done.set_value();
    });
    done.get_future().wait();
  }

  // Ports returns a copy taken under the mutex, because info_ is replaced by the loop thread in
  // WritePortsFile.
  std::vector<PortInfo> Ports() const {
    std::lock_guard lock(info_mutex_);
    return info_;
  }

  int Sessions() const { return sessions_.load(); }

 private:
  // Makes and removes gateways so that they match the driver's names.
  void Follow() {
    // Follow first removes gateways whose numbers are no longer published, then adds the new ones.
    // For example, with gateways {3,5} and names {5,7}, COM3 is erased, COM7 is made, and
    // dev/ports is rewritten.
    const std::set<int> names = PublishedComNumbers();
    bool changed = false;
    for (auto it = ports_.begin(); it != ports_.end();) {
      if (names.count(it->first) == 0) {
        options_.log("COM" + std::to_string(it->first) + ": gone");
        it = ports_.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    for (int com : names) {
      if (ports_.count(com) == 0) {
        ports_.emplace(com, std::make_unique<PortGateway>(
                                com, dev_dir_, options_.settings, loop_, options_.log,
                                PortGateway::Shared{refusals_, sessions_, reserve_}));
        changed = true;
      }
    }
    // published_ makes the first pass write the file even when nothing changed, so an empty list
    // is still published.
    if (changed || !published_) {
      WritePortsFile();
      published_ = true;
    }
  }

  // Each line reads "COM<n> <link> <url>", with "-" for an empty field, in the form ParseLine
  // reads back. Lines come in COM order because ports_ is a std::map.
  void WritePortsFile() {
    std::vector<PortInfo> info;
    std::string text;
    for (const auto& [com, port] : ports_) {
      info.push_back({com, port->Link(), port->Url()});
      const PortInfo& last = info.back();
      text += "COM" + std::to_string(com) + " " + (last.link.empty() ? "-" : last.link) + " " +
              (last.url.empty() ? "-" : last.url) + "\n";
    }
    WriteAtomically(dev_dir_ / kPortsFile, text);
    // The lock is held only for the swap, after the file has been written.
    std::lock_guard lock(info_mutex_);
    info_ = std::move(info);
  }

  Options options_;
  // dev_dir_ and refusals_ are built from options_, so options_ must stay declared first.
  const std::filesystem::path dev_dir_;
  EventLoop loop_;
  netaccess::RefusalLog refusals_{options_.log};  // loop thread only
  std::atomic<int> sessions_{0};  // of every gateway; read by any thread
  netaccess::AcceptReserve reserve_;  // loop thread only
  // ports_ is declared after loop_, refusals_, sessions_ and reserve_, which every gateway
  // references. Members are destroyed in reverse order, so the gateways go before the objects they
  // use.
  std::map<int, std::unique_ptr<PortGateway>> ports_;  // loop thread only
  bool published_ = false;                               // dev/ports written; loop thread only
  mutable std::mutex info_mutex_;
  std::vector<PortInfo> info_;
  std::thread thread_;
};

GatewayService::GatewayService(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
GatewayService::~GatewayService() = default;
bool GatewayService::Start() { return impl_->Start(); }
void GatewayService::Rescan() { impl_->Rescan(); }
std::vector<PortInfo> GatewayService::Ports() const { return impl_->Ports(); }
int GatewayService::Sessions() const { return impl_->Sessions(); }

}  // namespace serial
