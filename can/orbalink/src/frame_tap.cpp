// The frame tap (see orbalink/frame_tap.h): a bounded ring of entries with a
// sequence number per slot. A writer claims the next position with a
// compare-and-swap on the tail, fills the slot and publishes it by setting
// the slot's sequence to position + 1; the reader takes a slot once its
// sequence says so and frees it for the writer one lap later by setting it
// to position + capacity. A writer that finds its slot not yet freed counts
// a miss and goes on.
#include <orbalink/frame_tap.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>

namespace orbalink::tap {
namespace {

constexpr std::uint64_t kCapacity = Reader::kRingEntries;
static_assert((kCapacity & (kCapacity - 1)) == 0, "the ring's size is a power of two");

struct Slot {
  std::atomic<std::uint64_t> sequence;
  Entry entry;
};

struct Ring {
  Ring() : slots(new Slot[kCapacity]) {
    for (std::uint64_t i = 0; i < kCapacity; ++i) {
      slots[i].sequence.store(i, std::memory_order_relaxed);
    }
  }
  std::unique_ptr<Slot[]> slots;
  alignas(64) std::atomic<std::uint64_t> tail{0};   // next position to claim
  alignas(64) std::uint64_t head = 0;               // reader only: next position to take
  std::atomic<unsigned long long> missed{0};
};

struct Tap {
  std::atomic<bool> on{false};
  std::atomic<bool> readerOpen{false};
  std::once_flag ringMade;
  std::atomic<Ring*> ring{nullptr};
  std::function<LONGLONG()> timeSource;
};

// Never destroyed, nor its ring: channels of other libraries record until
// the process's last library unloads.
Tap& TheTap() {
  static auto* tap = new Tap;
  return *tap;
}

thread_local int t_callerRecords = 0;

void Put(Ring& ring, const Entry& entry) {
  std::uint64_t position = ring.tail.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = ring.slots[position & (kCapacity - 1)];
    const std::uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
    const auto lead = static_cast<std::int64_t>(sequence - position);
    if (lead == 0) {
      if (ring.tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        slot.entry = entry;
        slot.sequence.store(position + 1, std::memory_order_release);
        return;
      }
    } else if (lead < 0) {
      ring.missed.fetch_add(1, std::memory_order_relaxed);  // the reader is a lap behind
      return;
    } else {
      position = ring.tail.load(std::memory_order_relaxed);
    }
  }
}

bool Take(Ring& ring, Entry& out) {
  Slot& slot = ring.slots[ring.head & (kCapacity - 1)];
  if (slot.sequence.load(std::memory_order_acquire) != ring.head + 1) {
    return false;
  }
  out = slot.entry;
  slot.sequence.store(ring.head + kCapacity, std::memory_order_release);
  ++ring.head;
  return true;
}

}  // namespace

Entry MakeEntry(Direction direction, DWORD devType, DWORD devIndex, DWORD canIndex,
                const CANFrame& frame, USHORT port) {
  Entry entry;
  entry.timeUs = NowUs();
  entry.id = frame.id;
  entry.devType = static_cast<BYTE>(devType);
  entry.devIndex = static_cast<BYTE>(devIndex);
  entry.canIndex = static_cast<BYTE>(canIndex);
  entry.direction = direction;
  entry.extended = frame.extended ? 1 : 0;
  entry.remote = frame.remote ? 1 : 0;
  entry.length = std::min<BYTE>(frame.length, 8);
  std::copy_n(frame.data, sizeof entry.data, entry.data);
  entry.port = port;
  return entry;
}

bool IsOn() { return TheTap().on.load(std::memory_order_relaxed); }

void Record(const Entry* entries, std::size_t count) {
  Tap& tap = TheTap();
  if (!tap.on.load(std::memory_order_relaxed)) {
    return;
  }
  Ring* ring = tap.ring.load(std::memory_order_acquire);
  for (std::size_t i = 0; ring != nullptr && i < count; ++i) {
    Put(*ring, entries[i]);
  }
}

void RecordFrames(Direction direction, DWORD devType, DWORD devIndex, DWORD canIndex,
                  const CANFrame* frames, std::size_t count) {
  if (!IsOn() || t_callerRecords > 0) {
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Entry entry = MakeEntry(direction, devType, devIndex, canIndex, frames[i], 0);
    Record(&entry, 1);
  }
}

CallerRecords::CallerRecords() { ++t_callerRecords; }
CallerRecords::~CallerRecords() { --t_callerRecords; }

LONGLONG NowUs() {
  const auto& source = TheTap().timeSource;
  if (source) {
    return source();
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetTimeSourceForTesting(std::function<LONGLONG()> nowUs) {
  TheTap().timeSource = std::move(nowUs);
}

std::unique_ptr<Reader> Reader::Open() {
  Tap& tap = TheTap();
  if (tap.readerOpen.exchange(true)) {
    return nullptr;
  }
  std::call_once(tap.ringMade, [&tap] { tap.ring.store(new Ring, std::memory_order_release); });
  std::unique_ptr<Reader> reader(new Reader);
  // Entries left from an earlier reader (or written by a writer that saw the
  // tap on as it closed) are not this reader's.
  Entry stale;
  Ring& ring = *tap.ring.load(std::memory_order_acquire);
  while (Take(ring, stale)) {
  }
  ring.missed.store(0, std::memory_order_relaxed);
  tap.on.store(true, std::memory_order_relaxed);
  return reader;
}

Reader::~Reader() {
  Tap& tap = TheTap();
  tap.on.store(false, std::memory_order_relaxed);
  tap.readerOpen.store(false);
}

std::size_t Reader::Drain(Entry* out, std::size_t max) {
  Ring& ring = *TheTap().ring.load(std::memory_order_acquire);
  std::size_t taken = 0;
  while (taken < max && Take(ring, out[taken])) {
    ++taken;
  }
  return taken;
}

unsigned long long Reader::TakeMissed() {
  return TheTap().ring.load(std::memory_order_acquire)->missed.exchange(0,
                                                                         std::memory_order_relaxed);
}

}  // namespace orbalink::tap
