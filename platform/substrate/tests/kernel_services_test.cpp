// Kernel services drivers use directly: symbolic links, pool accounting and
// fault injection, the manual clock, Unicode strings, the trace, completion
// routines.
#include <gtest/gtest.h>

#include "substrate/substrate_testing.h"
#include "substrate/wdm.h"

namespace {

// RtlInitUnicodeString points the string at the literal without copying it, so the string is valid
// only while the literal is.
UNICODE_STRING Text(const char16_t* text) {
  UNICODE_STRING s;
  RtlInitUnicodeString(&s, text);
  return s;
}

}  // namespace

TEST(NamespaceTest, SymbolicLinkCollisionAndDeletion) {
  UNICODE_STRING link = Text(u"\\DosDevices\\COM9");
  UNICODE_STRING same = Text(u"\\??\\com9");
  UNICODE_STRING device = Text(u"\\Device\\Thing0");
  EXPECT_EQ(IoCreateSymbolicLink(&link, &device), STATUS_SUCCESS);
  EXPECT_EQ(IoCreateSymbolicLink(&same, &device), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(IoDeleteSymbolicLink(&same), STATUS_SUCCESS);
  // Deleting through the other name removed the link, so nothing is left to delete.
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(IoCreateSymbolicLink(&link, &device), STATUS_SUCCESS);
  // The link is recreated and deleted so the namespace ends as it was, since other tests share it.
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);  // the namespace as it was
}

TEST(PoolTest, CountsPerTagAndInjectsFailures) {
  const ULONG tag = PoolTagFromText("Ddk ");
  void* a = ExAllocatePoolWithTag(NonPagedPool, 100, tag);
  void* b = ExAllocatePoolWithTag(NonPagedPool, 28, tag);
  EXPECT_EQ(substrate_testing::PoolUsageOfTag(tag).blocks, 2u);
  // The byte count is the sum of the two requested sizes: 100 + 28 = 128.
  EXPECT_EQ(substrate_testing::PoolUsageOfTag(tag).bytes, 128u);
  ExFreePoolWithTag(a, tag);
  ExFreePoolWithTag(b, tag);
  EXPECT_EQ(substrate_testing::PoolUsageOfTag(tag).blocks, 0u);

  // Counting starts at this call, so only the second allocation after it fails and the third
  // succeeds.
  substrate_testing::FailNthAllocation(2);
  void* first = ExAllocatePoolWithTag(NonPagedPool, 1, tag);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 1, tag), nullptr);
  void* third = ExAllocatePoolWithTag(NonPagedPool, 1, tag);
  EXPECT_NE(third, nullptr);
  ExFreePool(first);
  ExFreePool(third);
  EXPECT_EQ(substrate_testing::PoolUsageTotal().blocks, 0u);
}

TEST(ClockTest, ManualClockMovesOnlyWhenAdvanced) {
  // The argument is the tick increment that KeQueryTimeIncrement reports. Ticks then change only
  // through AdvanceTicks.
  substrate_testing::UseManualClock(100000);
  LARGE_INTEGER before;
  LARGE_INTEGER after;
  KeQueryTickCount(&before);
  substrate_testing::AdvanceTicks(5);
  KeQueryTickCount(&after);
  EXPECT_EQ(after.QuadPart - before.QuadPart, 5);
  EXPECT_EQ(KeQueryTimeIncrement(), 100000u);
}

TEST(UnicodeStringTest, BuildsNamesWithinTheBuffer) {
  WCHAR storage[20];
  // The capacity is 40 bytes, or 20 characters.
  UNICODE_STRING name{0, sizeof storage, storage};
  EXPECT_EQ(RtlAppendUnicodeToString(&name, u"\\Device\\Qelvcan"), STATUS_SUCCESS);
  WCHAR digits_storage[8];
  UNICODE_STRING digits{0, sizeof digits_storage, digits_storage};
  EXPECT_EQ(RtlIntegerToUnicodeString(2047, 10, &digits), STATUS_SUCCESS);
  // "\Device\Qelvcan" (15 characters) plus "2047" (4) fills 38 of the 40 bytes.
  EXPECT_EQ(RtlAppendUnicodeStringToString(&name, &digits), STATUS_SUCCESS);
  UNICODE_STRING expected = Text(u"\\Device\\Qelvcan2047");
  EXPECT_TRUE(RtlEqualUnicodeString(&name, &expected, FALSE));
  // Two more characters would need 42 bytes, so the append fails.
  EXPECT_EQ(RtlAppendUnicodeToString(&name, u"XX"), STATUS_BUFFER_TOO_SMALL);
  // Eight digits fill all 16 bytes of digits, leaving no room for a terminator, so the conversion
  // reports overflow.
  EXPECT_EQ(RtlIntegerToUnicodeString(12345678, 10, &digits), STATUS_BUFFER_OVERFLOW);
}

TEST(TraceTest, DbgPrintFormatsWideStrings) {
  substrate_testing::ClearTrace();
  substrate_testing::CaptureTrace(true);
  UNICODE_STRING link = Text(u"\\DosDevices\\COM3");
  // %ws takes a terminated wide string and %wZ a pointer to a UNICODE_STRING, and %% prints a
  // single percent sign. A trailing newline is kept in the captured line.
  DbgPrint("%ws: Decrement for close", u"\\DosDevices\\COM5");
  DbgPrint("InputBufferLength:  %d     OutputBufferLength:   %d\n", 4, -1);
  DbgPrint("%wZ %lu%%", &link, 7ul);
  substrate_testing::CaptureTrace(false);
  // Printed after capture is turned off, so it is not recorded.
  DbgPrint("not captured");
  EXPECT_EQ(substrate_testing::TraceLines(),
            (std::vector<std::string>{"\\DosDevices\\COM5: Decrement for close",
                                      "InputBufferLength:  4     OutputBufferLength:   -1\n",
                                      "\\DosDevices\\COM3 7%"}));
}
