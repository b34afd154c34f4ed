// The user-mode Windows API of the platform layer: include this one header.
#pragma once

#include "win32/code_page.h"
#include "win32/device_io.h"
#include "win32/errors.h"
#include "win32/guid.h"
#include "win32/handles.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/security.h"
#include "win32/setupapi.h"
#include "win32/shell.h"
#include "win32/sync.h"
#include "win32/system_info.h"
#include "win32/types.h"
