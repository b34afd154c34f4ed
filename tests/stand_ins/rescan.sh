#!/bin/sh
# Stand-in for the legacy platform's rescan program: records each start (its
# working folder) in the machine state folder of the test that started it.
pwd -P >> "$LORVIK_MACHINE_DIR/rescan-starts"
