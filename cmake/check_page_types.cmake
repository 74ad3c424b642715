# Regenerates the pages' types into a scratch file and fails, showing the
# difference and the command that updates the committed copy, when the two
# differ in any byte. Inputs: GEN (the page_types program), COMMITTED, OUT.
get_filename_component(out_dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
execute_process(COMMAND "${GEN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "page_types failed (${rc}):\n${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}" "${COMMITTED}" RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  find_program(DIFF diff)
  if(DIFF)
    execute_process(COMMAND "${DIFF}" -u "${COMMITTED}" "${OUT}")
  endif()
  message(FATAL_ERROR "${COMMITTED} no longer matches the core. Regenerate it with:\n  ${GEN} --write ${COMMITTED}")
endif()
