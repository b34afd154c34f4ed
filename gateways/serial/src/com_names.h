// The COM names the qelvcan driver has published: the values of
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM whose name is one of its devices
// ("\Device\Qelvcan<n>") and whose data is "COM<n>" (1..2048). Names that
// other drivers publish are left alone.
#pragma once

#include <set>

namespace serial {

std::set<int> PublishedComNumbers();

}  // namespace serial
