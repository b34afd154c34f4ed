// Pool allocation with tags: every block carries a header with its size and
// tag, so the substrate can count what each tag holds and tests can inject
// allocation failures.
#include <cstdlib>
#include <map>
#include <mutex>

#include "substrate/ex_pool.h"
#include "substrate/substrate_testing.h"

namespace {

// Places a BlockHeader before each block handed out, recording its size and tag, and keeps per-tag
// block and byte counts under one mutex so tests can check what each tag still holds. Its 16-byte
// alignment also makes the header 16 bytes, so the returned block sits 16 bytes past the malloc
// address. Before each allocation the test hooks may fail it: an armed countdown fails exactly the
// n-th call, and tags marked failing fail every call. ExFreePool reads the header back to subtract
// the block from its tag. Fault settings stay until cleared.
struct alignas(16) BlockHeader {
  SIZE_T bytes;
  ULONG tag;
};

struct PoolState {
  std::mutex mutex;
  std::map<ULONG, substrate_testing::PoolUsage> usage;
  ULONG fail_countdown = 0;  // 0: no n-th failure armed
  std::map<ULONG, bool> failing_tags;
};

PoolState& Pool() {
  static auto* state = new PoolState;
  return *state;
}

// Called with the pool mutex held: whether this allocation is to fail.
bool InjectedFailure(PoolState& pool, ULONG tag) {
  // Example: FailNthAllocation(3) fails the third call from then and leaves the counter at 0, so
  // one call fails; it counts calls of every tag and is checked before the tag.
  if (pool.fail_countdown > 0 && --pool.fail_countdown == 0) {
    return true;
  }
  auto it = pool.failing_tags.find(tag);
  return it != pool.failing_tags.end() && it->second;
}

}  // namespace

extern "C" PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T bytes, ULONG tag) {
  PoolState& pool = Pool();
  {
    std::lock_guard lock(pool.mutex);
    if (InjectedFailure(pool, tag)) {
      return nullptr;
    }
  }
  // Usage is counted only after malloc succeeds, so injected or real failures leave it unchanged.
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (header == nullptr) {
    return nullptr;
  }
  header->bytes = bytes;
  header->tag = tag;
  std::lock_guard lock(pool.mutex);
  auto& usage = pool.usage[tag];
  ++usage.blocks;
  usage.bytes += bytes;
  return header + 1;
}

extern "C" void ExFreePool(PVOID block) {
  if (block == nullptr) {
    return;
  }
  // The header sits just before the pointer handed out.
  auto* header = static_cast<BlockHeader*>(block) - 1;
  {
    PoolState& pool = Pool();
    std::lock_guard lock(pool.mutex);
    auto& usage = pool.usage[header->tag];
    --usage.blocks;
    usage.bytes -= header->bytes;
  }
  std::free(header);
}

// The tag argument is not checked; the header's tag is the one decremented.
extern "C" void ExFreePoolWithTag(PVOID block, ULONG) { ExFreePool(block); }

namespace substrate_testing {

PoolUsage PoolUsageOfTag(ULONG tag) {
  PoolState& pool = Pool();
  std::lock_guard lock(pool.mutex);
  auto it = pool.usage.find(tag);
  // A tag never allocated reports zero.
  return it == pool.usage.end() ? PoolUsage{} : it->second;
}

PoolUsage PoolUsageTotal() {
  PoolState& pool = Pool();
  std::lock_guard lock(pool.mutex);
  PoolUsage total;
  for (const auto& [tag, usage] : pool.usage) {
    total.blocks += usage.blocks;
    total.bytes += usage.bytes;
  }
  return total;
}

void FailNthAllocation(ULONG n) {
  PoolState& pool = Pool();
  std::lock_guard lock(pool.mutex);
  pool.fail_countdown = n;
}

void FailAllocationsOfTag(ULONG tag, bool fail) {
  PoolState& pool = Pool();
  std::lock_guard lock(pool.mutex);
  pool.failing_tags[tag] = fail;
}

void ClearAllocationFaults() {
  PoolState& pool = Pool();
  std::lock_guard lock(pool.mutex);
  pool.fail_countdown = 0;
  pool.failing_tags.clear();
}

}  // namespace substrate_testing
