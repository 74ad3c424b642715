// The sanitizers' settings, built into every program of a sanitizer build so
// that a report fails whatever runs it: ctest, e2e.sh, a child the tests
// start. ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS given at run time still
// win over these.
#define MORVANE_SANITIZER_DEFAULTS extern "C" __attribute__((visibility("default"), used)) const char*

MORVANE_SANITIZER_DEFAULTS __asan_default_options() {
  // The stack-use-after-return and initialisation-order checks are off by
  // default; both catch faults a plain build hides.
  //
  // intercept_tls_get_addr=0: this runtime (LLVM 14) takes a dynamic TLS
  // block whose address lies 16 bytes into a page for one with glibc 2.19's
  // header and reads its bounds from the two words before it; glibc has had
  // no such header since 2.25, and a block from malloc lands there now and
  // then. The leak check's tracer then scans a made-up range and dies ("Tracer
  // caught signal 11") when the process ends. The tray application opens the
  // desktop module with dlopen, so GTK's and WebKit's thread-locals are all
  // such blocks, and the desktop end-to-end test met it in most runs. Without
  // the interceptor the leak check does not scan dynamic TLS; nothing of ours
  // keeps its only pointer to a block there.
  return "halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:"
         "strict_init_order=1:strict_string_checks=1:intercept_tls_get_addr=0";
}

MORVANE_SANITIZER_DEFAULTS __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:suppressions=" MORVANE_UBSAN_SUPPRESSIONS;
}

MORVANE_SANITIZER_DEFAULTS __lsan_default_options() {
  return "suppressions=" MORVANE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
