// The sanitizers' settings, built into every program of a sanitizer build so
// that a report fails whatever runs it: ctest, e2e.sh, a child the tests
// start. ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS given at run time still
// win over these.
#define MORVANE_SANITIZER_DEFAULTS extern "C" __attribute__((visibility("default"), used)) const char*

MORVANE_SANITIZER_DEFAULTS __asan_default_options() {
  // The stack-use-after-return and initialisation-order checks are off by
  // default; both catch faults a plain build hides.
  return "halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:"
         "strict_init_order=1:strict_string_checks=1";
}

MORVANE_SANITIZER_DEFAULTS __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:suppressions=" MORVANE_UBSAN_SUPPRESSIONS;
}

MORVANE_SANITIZER_DEFAULTS __lsan_default_options() {
  return "suppressions=" MORVANE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
