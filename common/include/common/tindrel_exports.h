// Exports of tindrel, the bus-enumerator client: asks the bus enumerator for
// new port devices (hardware identifier "Vidurir\qelvcan").
#pragma once

#include "win32/guid.h"
#include "win32/types.h"

extern "C" {

// Stores the device interface class under which the bus enumerator is found.
void Enum_Init(GUID interfaceClass);
// Asks the bus enumerator for one port device per serial number, in order,
// stopping at the first refused request. Always returns 0: the caller watches
// the device count instead.
INT Enum_InsDriver(const DWORD* serialNumbers, INT count);

}  // extern "C"
