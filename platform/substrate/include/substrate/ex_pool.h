// Pool memory with four-byte tags; the substrate counts what each tag holds.
#pragma once

#include "substrate/kernel_types.h"

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

// The tag whose four bytes in memory read `text` (as "Ddk " for the tag
// Windows code writes as ' kdD').
constexpr ULONG PoolTagFromText(const char (&text)[5]) {
  return static_cast<ULONG>(static_cast<UCHAR>(text[0])) |
         static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
         static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 |
         static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}

extern "C" {

// Null when the memory cannot be had (or a test injected the failure).
// The memory is not zeroed.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
// `tag` must be the tag the block was allocated with.
void ExFreePoolWithTag(PVOID block, ULONG tag);
void ExFreePool(PVOID block);

}  // extern "C"
