// Preloaded into the user-mode Linux kernel: lets it save and restore its
// tasks' extended processor state on hosts whose XSAVE area is larger than
// the kernel's fixed buffer (AVX-512, AMX). The host refuses a short
// PTRACE_SETREGSET(NT_X86_XSTATE); here a short read gets the start of the
// full area, and a short write is laid over the task's current full area,
// which is then written whole.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// Larger than any XSAVE area a processor has (AMX makes it about 11 KiB).
enum { kAreaMax = 64 * 1024 };

static long RawPtrace(long request, pid_t pid, void* addr, void* data) {
  return syscall(SYS_ptrace, request, pid, addr, data);
}

// Reads the task's whole area into area; its size, or -1.
static long ReadArea(pid_t pid, unsigned char* area) {
  struct iovec whole = {area, kAreaMax};
  if (RawPtrace(PTRACE_GETREGSET, pid, (void*)NT_X86_XSTATE, &whole) != 0) return -1;
  return (long)whole.iov_len;
}

static long XstateRegset(long request, pid_t pid, struct iovec* caller) {
  static __thread unsigned char area[kAreaMax];
  const long size = ReadArea(pid, area);
  if (size < 0) return -1;
  if (caller->iov_len >= (size_t)size) {
    return RawPtrace(request, pid, (void*)NT_X86_XSTATE, caller);
  }
  if (request == PTRACE_GETREGSET) {
    memcpy(caller->iov_base, area, caller->iov_len);
    return 0;
  }
  memcpy(area, caller->iov_base, caller->iov_len);
  struct iovec whole = {area, (size_t)size};
  return RawPtrace(PTRACE_SETREGSET, pid, (void*)NT_X86_XSTATE, &whole);
}

long ptrace(enum __ptrace_request request, ...) {
  va_list args;
  va_start(args, request);
  const pid_t pid = va_arg(args, pid_t);
  void* const addr = va_arg(args, void*);
  void* const data = va_arg(args, void*);
  va_end(args);
  if ((request == PTRACE_GETREGSET || request == PTRACE_SETREGSET) &&
      (long)addr == NT_X86_XSTATE && data != NULL) {
    return XstateRegset(request, pid, (struct iovec*)data);
  }
  typedef long (*PtraceFn)(enum __ptrace_request, ...);
  static PtraceFn next;
  if (next == NULL) next = (PtraceFn)dlsym(RTLD_NEXT, "ptrace");
  return next(request, pid, addr, data);
}
