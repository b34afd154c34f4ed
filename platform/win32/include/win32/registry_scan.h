// Reads of many values in one call, for the platform's own code that would
// otherwise open and query key after key: on a local hive the whole read
// takes the registry's lock once and finds the key once.
#pragma once

#include <functional>
#include <string_view>

#include "win32/registry.h"

namespace win32 {

// Calls `sink` with the data of the value `value_name` of each sub-key of
// `key` that has one, sub-keys in order. `sink` must not call the registry.
LONG ReadValueOfSubKeys(HKEY key, std::string_view value_name,
                        const std::function<void(std::string_view data)>& sink);

// Calls `sink` with the name and data of each value of `key`, in order.
// `sink` must not call the registry.
LONG ReadValuesOfKey(HKEY key,
                     const std::function<void(std::string_view name, std::string_view data)>& sink);

}  // namespace win32
