// The bus's children noted in the machine's persistent registry, so that
// they come back when the machine starts again, as a real bus driver's
// children do. Hardware identifiers are ASCII; one that is not is not noted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "substrate/kernel_types.h"

namespace busenum {

void NoteChild(ULONG serial_number, const std::u16string& hardware_id);
void ForgetChild(ULONG serial_number);
// The noted children: serial number and hardware identifier.
std::vector<std::pair<ULONG, std::u16string>> NotedChildren();

}  // namespace busenum
