# The libFuzzer targets (MORVANE_FUZZ): tests/fuzz/NAME_fuzz.cpp becomes
# fuzz_NAME. Its seeds are tests/fuzz/corpus/NAME, its dictionary
# tests/fuzz/dict/NAME.dict when there is one, and the inputs of faults once
# found and fixed tests/fuzz/regressions/NAME. The test fuzz_NAME runs those
# inputs, then fuzzes for FUZZ_SECONDS from the seeds (tests/fuzz/run.sh).
set(FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs in the test suite")
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(src ${FUZZ_SOURCES})
  get_filename_component(stem ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${stem})
  add_executable(fuzz_${name} ${src})
  target_link_libraries(fuzz_${name} PRIVATE morvane_cli)
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_test(NAME fuzz_${name}
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/fuzz/run.sh $<TARGET_FILE:fuzz_${name}> ${name} ${FUZZ_SECONDS})
  set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
endforeach()
