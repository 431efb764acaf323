// Leak checking paused for a scope: what the system's window and OpenGL libraries allocate for
// the whole process while a window or context is made is not reported as our leak.
#pragma once

// LeakSanitizer comes with AddressSanitizer (GCC says so with __SANITIZE_ADDRESS__, clang
// through __has_feature); other builds have no checker and the pause does nothing.
#if defined(__SANITIZE_ADDRESS__)
#define COBALITE_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define COBALITE_LEAK_CHECK 1
#endif
#endif

#ifdef COBALITE_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

// While one lives, allocations made on this thread are not checked for leaks. Only around calls
// into system libraries: our own allocations stay checked everywhere else.
struct leak_check_pause {
  leak_check_pause() {}  // user-provided, so that an otherwise unused pause draws no warning
  leak_check_pause(const leak_check_pause&) = delete;
  leak_check_pause& operator=(const leak_check_pause&) = delete;
  ~leak_check_pause() {}

#ifdef COBALITE_LEAK_CHECK
  __lsan::ScopedDisabler disabler;
#endif
};
