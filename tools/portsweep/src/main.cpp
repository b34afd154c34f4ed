// portsweep: removes the virtual COM ports at start and ends; it shows no
// window and takes no arguments.
#include "port_sweep.h"

int main() {
  portsweep::SweepPorts();
  return 0;
}
