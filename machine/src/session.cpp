// The machine server's side of one client: the dispatch table built from
// the request table, and one short handler per request.
#include "session.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "substrate/ntstatus.h"

namespace machine {
namespace {

using Handler = bool (*)(Session&, const FrameHeader&, std::string_view);

template <class Request>
bool Run(Session& session, const FrameHeader& header, std::string_view body) {
  Request request;
  // A body that does not decode into this row's request type is a protocol break, and the handler
  // is not called.
  return DecodeBody(body, &request) && session.On(request, header.sequence);
}

// A frame's kind indexes this array directly, so row n of LV_MACHINE_REQUESTS handles kind n.
constexpr Handler kHandlers[] = {
#define LV_HANDLER(name, ...) &Run<name##_request>,
    LV_MACHINE_REQUESTS(LV_HANDLER, LV_IGNORE_FIELD)
#undef LV_HANDLER
};

struct CompletionContext {
  // This is allocated for each submitted request and deleted by OnComplete. Its shared_ptr keeps
  // the Session alive until the completion arrives, even after the client has gone.
  std::shared_ptr<Session> session;
  ULONGLONG request;
  ULONG output_length;
};

}  // namespace

bool Session::Handle(const FrameHeader& header, std::string_view body) {
  if (!greeted_ && header.kind != static_cast<USHORT>(Kind::hello)) {
    return false;
  }
  // The bound is checked before the index, so a kind past the table drops the client instead of
  // reading outside the array.
  return header.kind < std::size(kHandlers) && kHandlers[header.kind](*this, header, body);
}

bool Session::On(const hello_request& request, ULONG sequence) {
  if (greeted_) {
    return false;
  }
  greeted_ = true;
  hello_reply reply;
  reply.version = kProtocolVersion;
  reply.process_id = 0;
  // The reply goes out before the version check, so a client of another version still learns the
  // server's version before it is dropped.
  Answer(reply, sequence);
  return request.version == kProtocolVersion;
}

bool Session::On(const open_request& request, ULONG sequence) {
  // The path is passed to the substrate as a C string, so it must be non-empty and free of NUL
  // bytes.
  if (request.data.empty() || request.data.find('\0') != std::string_view::npos) {
    return false;
  }
  const std::string path(request.data);
  SubstrateFile* file = nullptr;
  open_reply reply;
  reply.status = calls_->open(path.c_str(), &file);
  if (NT_SUCCESS(reply.status)) {
    std::lock_guard lock(mutex_);
    // File ids count up from 1 and are taken only when the open succeeds.
    reply.file = next_file_++;
    files_[reply.file] = file;
  }
  return Answer(reply, sequence);
}

bool Session::On(const close_request& request, ULONG sequence) {
  SubstrateFile* file;
  {
    std::lock_guard lock(mutex_);
    const auto it = files_.find(request.file);
    if (it == files_.end()) {
      return false;
    }
    file = it->second;
    files_.erase(it);
    // Requests on the closing file stay pending because their completions still come. They are
    // only marked so that Shutdown does not cancel them on a closed file.
    for (auto& [id, pending] : pending_) {
      if (pending.file == request.file) {
        pending.file_open = false;
      }
    }
  }
  calls_->close(file);
  return Answer(close_reply{}, sequence);
}

template <class SubmitCall>
bool Session::Submit(ULONG file_id, ULONGLONG request, ULONG output_length, SubmitCall submit) {
  SubstrateFile* file;
  {
    std::lock_guard lock(mutex_);
    const auto it = files_.find(file_id);
    // A file that is not this client's, or a request id already pending, drops the client. The
    // entry is recorded before the substrate sees the request.
    if (it == files_.end() || !pending_.emplace(request, Pending{file_id, it->second}).second) {
      return false;
    }
    file = it->second;
  }
  auto* context = new CompletionContext{shared_from_this(), request, output_length};
  // mutex_ is not held here: Complete takes it, and a completion may arrive before submit returns.
  const ULONGLONG id = submit(file, &Session::OnComplete, context);
  std::lock_guard lock(mutex_);
  // If the completion has already come, the entry is gone and there is nothing to mark.
  if (const auto it = pending_.find(request); it != pending_.end()) {
    it->second.substrate_id = id;
    it->second.submitted = true;
  }
  return true;
}

bool Session::On(const read_request& request, ULONG) {
  // length also caps the data the completion sends back. A write passes 0, so its completion
  // carries none.
  if (request.length > kMaxTransfer) {
    return false;
  }
  return Submit(request.file, request.request, request.length,
                [&](SubstrateFile* file, SubstrateCompletion done, void* context) {
                  return calls_->read(file, request.length, done, context);
                });
}

bool Session::On(const write_request& request, ULONG) {
  return Submit(request.file, request.request, 0,
                [&](SubstrateFile* file, SubstrateCompletion done, void* context) {
                  return calls_->write(file, request.data.data(),
                                       static_cast<ULONG>(request.data.size()), done, context);
                });
}

bool Session::On(const device_control_request& request, ULONG) {
  if (request.output_length > kMaxTransfer) {
    return false;
  }
  return Submit(request.file, request.request, request.output_length,
                [&](SubstrateFile* file, SubstrateCompletion done, void* context) {
                  return calls_->device_control(
                      file, request.code, request.data.data(),
                      static_cast<ULONG>(request.data.size()), request.output_length, done,
                      context);
                });
}

bool Session::On(const cancel_request& request, ULONG) {
  SubstrateFile* file = nullptr;
  ULONGLONG id = 0;
  {
    std::lock_guard lock(mutex_);
    if (!files_.contains(request.file)) {
      return false;
    }
    const auto it = pending_.find(request.request);
    // A request that ended meanwhile is no fault: its completion is on its way.
    if (it == pending_.end() || it->second.file != request.file || !it->second.submitted) {
      return true;
    }
    file = it->second.substrate_file;
    id = it->second.substrate_id;
  }
  calls_->cancel(file, id);
  return true;
}

bool Session::On(const list_interfaces_request& request, ULONG sequence) {
  std::string paths;
  list_interfaces_reply reply;
  struct Collect {
    std::string* paths;
    ULONG* count;
  } collect{&paths, &reply.count};
  calls_->list_interfaces(
      &request.interface_class,
      [](void* context, const char* path) {
        auto* c = static_cast<Collect*>(context);
        const std::string_view text(path);
        // Each path is appended with its NUL only while the total stays within kMaxList. With a
        // limit of 100 and 90 bytes used, a 9-byte path fits (10 bytes with its NUL), but a
        // 10-byte one is skipped whole. A later, shorter path may still fit. count counts only the
        // paths sent.
        if (c->paths->size() + text.size() + 1 <= kMaxList) {
          c->paths->append(text).push_back('\0');
          ++*c->count;
        }
      },
      &collect);
  reply.data = paths;
  return Answer(reply, sequence);
}

void Session::OnComplete(void* context, LONG status, ULONG_PTR information, const void* output) {
  auto* done = static_cast<CompletionContext*>(context);
  done->session->Complete(done->request, done->output_length, status, information, output);
  // The context is deleted after Complete, which may drop the last reference to the Session.
  delete done;
}

void Session::Complete(ULONGLONG request, ULONG output_length, LONG status,
                       ULONG_PTR information, const void* output) {
  {
    std::lock_guard lock(mutex_);
    // The entry is erased even after the client has gone; gone_ then only stops the send.
    pending_.erase(request);
    if (gone_) {
      return;
    }
  }
  completion_event event;
  event.request = request;
  event.status = status;
  event.information = information;
  // Statuses at 0xC0000000 and above are errors and send no data. Below that, output is cut to the
  // smaller of information and the request's output_length: information 300 with output_length 256
  // sends 256 bytes.
  const bool carries_data = static_cast<ULONG>(status) < 0xC0000000;
  if (carries_data && output != nullptr) {
    const size_t size = std::min<ULONG_PTR>(information, output_length);
    event.data = std::string_view(static_cast<const char*>(output), size);
  }
  // A completion may run on a driver's thread, so it never waits. Sequence 0 without the reply
  // flag marks an event rather than a reply.
  send_(EncodeFrame(event, 0, 0), false);
}

// Bus nodes are left first. Then, under the lock, gone_ stops later completions from being sent,
// cancels are gathered for submitted requests on open files, and the files are moved out. The
// substrate cancels and closes run after the lock is released, cancels before closes.
void Session::Shutdown() {
  for (auto& [number, link] : nodes_) {
    Leave(*link);
  }
  nodes_.clear();
  std::vector<std::pair<SubstrateFile*, ULONGLONG>> cancels;
  std::map<ULONG, SubstrateFile*> files;
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
    for (const auto& [id, pending] : pending_) {
      if (pending.file_open && pending.submitted) {
        cancels.emplace_back(pending.substrate_file, pending.substrate_id);
      }
    }
    files.swap(files_);
  }
  for (const auto& [file, id] : cancels) {
    calls_->cancel(file, id);
  }
  for (const auto& [id, file] : files) {
    calls_->close(file);
  }
}

}  // namespace machine
