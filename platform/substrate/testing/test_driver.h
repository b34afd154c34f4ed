// A small driver for the substrate's tests: opens and closes are logged,
// device control answers at once (echo) or holds requests until the test
// completes them, Plug and Play registers a device interface and a link.
#pragma once

#include <string>
#include <vector>

#include "substrate/wdm.h"

namespace test_driver {

// {5C3F8A10-2B4E-4C7D-9E61-0A1B2C3D4E5F}
inline constexpr GUID kInterfaceClass = {
    0x5C3F8A10, 0x2B4E, 0x4C7D, {0x9E, 0x61, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};
inline constexpr const char* kService = "testdrv";
inline constexpr const char* kHardwareId = "Test\\loopback";
inline constexpr ULONG kTag = PoolTagFromText("Tdrv");

// Copies the input to the output; reports the input length as transferred.
inline constexpr ULONG IOCTL_TEST_ECHO = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, 0);
// Held until CompleteHeld; cleanup cancels it. No cancel routine.
inline constexpr ULONG IOCTL_TEST_HOLD = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, 0);
// Held with a cancel routine that completes it with STATUS_CANCELLED.
inline constexpr ULONG IOCTL_TEST_HOLD_CANCELABLE =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, 0);
// Held, and kept even across cleanup (completed only by CompleteHeld).
inline constexpr ULONG IOCTL_TEST_HOLD_STUBBORN =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_BUFFERED, 0);

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);

// Registers the driver and binds kHardwareId to it.
void Install();

// Events seen by the driver, in order: "create:<remaining name>", "cleanup",
// "close", "add", "pnp:<minor>", "remove".
std::vector<std::string> Log();
size_t HeldCount();
// Whether a caller asked to cancel the oldest held request (its Cancel flag).
bool OldestHeldCancelRequested();
// Completes the oldest held request (under the driver's spin lock), filling
// `length` output bytes with `fill` and reporting `information`.
void CompleteHeld(NTSTATUS status, UCHAR fill, ULONG length, ULONG_PTR information);

}  // namespace test_driver
