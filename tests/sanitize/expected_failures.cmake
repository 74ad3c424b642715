# Read by ctest in the sanitizer build after the discovered tests. Each test
# that tests/expected_failures.txt lists ("test | NAME | REGEX") passes only
# while its output still holds a line matching REGEX (the sanitizer's report
# of the fault being fixed); once the fault is gone it fails, which says to
# remove the line. Input: EXPECTED_FAILURES, the list's path.
file(STRINGS "${EXPECTED_FAILURES}" lines REGEX "^test *\\|")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^test *\\| *([^ |]+) *\\| *(.*[^ ]) *$")
    message(FATAL_ERROR "${EXPECTED_FAILURES}: not a test line: ${line}")
  endif()
  set_tests_properties("${CMAKE_MATCH_1}" PROPERTIES PASS_REGULAR_EXPRESSION "${CMAKE_MATCH_2}"
                       LABELS expected_failure)
endforeach()
