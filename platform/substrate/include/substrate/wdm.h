// What a driver includes: every kernel declaration the substrate offers.
#pragma once

#include "kernel/ex_pool.h"
#include "kernel/io_calls.h"
#include "kernel/io_objects.h"
#include "kernel/ke_calls.h"
#include "kernel/kernel_types.h"
#include "kernel/ntstatus.h"
#include "kernel/rtl_calls.h"
