// What a driver includes: every kernel declaration the substrate offers.
#pragma once

#include "substrate/ex_pool.h"
#include "substrate/io_calls.h"
#include "substrate/io_objects.h"
#include "substrate/ke_calls.h"
#include "substrate/kernel_types.h"
#include "substrate/ntstatus.h"
#include "substrate/rtl_calls.h"
