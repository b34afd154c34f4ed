// Counted Unicode string helpers of the run-time library.
#include <algorithm>
#include <cctype>
#include <string>

#include "substrate/ex_pool.h"
#include "substrate/rtl_calls.h"
#include "text_convert.h"

namespace {

// Implements counted-string helpers over UNICODE_STRING, whose Length and MaximumLength count
// bytes rather than characters. Appends of raw text, counted strings and integer digits all go
// through Append, which checks the byte capacity, copies, and adds a terminator only when a
// character of room is left. Copies truncate to the destination's capacity instead of failing, and
// comparison walks both views character by character, folding only ASCII to upper case when asked.
size_t Length(PCWSTR text) {
  size_t n = 0;
  while (text[n] != 0) {
    ++n;
  }
  return n;
}

// Appends `count` characters; zero-terminates when there is room.
NTSTATUS Append(PUNICODE_STRING destination, const WCHAR* source, size_t count) {
  const size_t bytes = count * sizeof(WCHAR);
  // Example: Length 6 and MaximumLength 10 take two more characters, reaching 10 with no room for
  // a terminator; a third would fail and change nothing.
  if (destination->Length + bytes > destination->MaximumLength) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  std::copy_n(source, count, destination->Buffer + destination->Length / sizeof(WCHAR));
  destination->Length = static_cast<USHORT>(destination->Length + bytes);
  if (destination->Length + sizeof(WCHAR) <= destination->MaximumLength) {
    destination->Buffer[destination->Length / sizeof(WCHAR)] = 0;
  }
  return STATUS_SUCCESS;
}

// Only ASCII folds, so characters from 0x80 up compare exactly.
WCHAR Fold(WCHAR c) { return c < 0x80 ? static_cast<WCHAR>(std::toupper(c)) : c; }

}  // namespace

extern "C" void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
  destination->Buffer = const_cast<PWSTR>(source);
  if (source == nullptr) {
    destination->Length = destination->MaximumLength = 0;
    return;
  }
  // The byte count is capped at 0xFFFC so MaximumLength, two bytes more, still fits a USHORT; the
  // buffer stays the caller's.
  const size_t bytes = std::min<size_t>(Length(source) * sizeof(WCHAR), 0xFFFC);
  destination->Length = static_cast<USHORT>(bytes);
  destination->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
}

extern "C" NTSTATUS RtlIntegerToUnicodeString(ULONG value, ULONG base, PUNICODE_STRING string) {
  if (base == 0) {
    base = 10;
  }
  if (base != 2 && base != 8 && base != 10 && base != 16) {
    return STATUS_INVALID_PARAMETER;
  }
  std::u16string digits;
  do {
    // Digits are built by prepending remainders, e.g. 255 in base 16 gives F then FF; zero still
    // gives one digit.
    digits.insert(digits.begin(), static_cast<char16_t>(u"0123456789ABCDEF"[value % base]));
    value /= base;
  } while (value != 0);
  // Room for the terminator is required as well, so a successful result is always zero-terminated.
  if ((digits.size() + 1) * sizeof(WCHAR) > string->MaximumLength) {
    return STATUS_BUFFER_OVERFLOW;
  }
  string->Length = 0;
  return Append(string, digits.data(), digits.size());
}

extern "C" NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source) {
  return source == nullptr ? STATUS_SUCCESS : Append(destination, source, Length(source));
}

extern "C" NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination,
                                                   PCUNICODE_STRING source) {
  const std::u16string_view text = substrate::View(source);
  return Append(destination, text.data(), text.size());
}

extern "C" void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
  destination->Length = 0;
  const std::u16string_view text = substrate::View(source);
  // The count is capped at the capacity; Append then writes the terminator only if a character of
  // room is left.
  const size_t fits = std::min<size_t>(text.size(), destination->MaximumLength / sizeof(WCHAR));
  Append(destination, text.data(), fits);
}

extern "C" void RtlFreeUnicodeString(PUNICODE_STRING string) {
  if (string->Buffer != nullptr) {
    // The buffer goes back to the pool, so only strings whose buffer came from
    // ExAllocatePoolWithTag may be freed here.
    ExFreePool(string->Buffer);
  }
  string->Buffer = nullptr;
  string->Length = string->MaximumLength = 0;
}

extern "C" LONG RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b,
                                        BOOLEAN case_insensitive) {
  const std::u16string_view x = substrate::View(a);
  const std::u16string_view y = substrate::View(b);
  for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
    const WCHAR cx = case_insensitive ? Fold(x[i]) : x[i];
    const WCHAR cy = case_insensitive ? Fold(y[i]) : y[i];
    if (cx != cy) {
      return cx < cy ? -1 : 1;
    }
  }
  // With an equal common prefix the shorter string sorts first.
  return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

extern "C" BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b,
                                         BOOLEAN case_insensitive) {
  return RtlCompareUnicodeString(a, b, case_insensitive) == 0;
}
