# SPDX-License-Identifier: MIT
# pw_script_cases(VARIABLE SCRIPT): VARIABLE is the list of the cases that
# SCRIPT prints with --list-cases (SCRIPT relative to tests/), each of
# which becomes a test. A change of the script or of lib.sh re-runs the
# configuration, so that a case added to it is a test at the next build.
function(pw_script_cases variable script)
  set(path ${CMAKE_CURRENT_SOURCE_DIR}/${script})
  execute_process(COMMAND ${path} --list-cases
    OUTPUT_VARIABLE listed ERROR_VARIABLE said RESULT_VARIABLE result)
  string(STRIP "${listed}" listed)
  if(NOT result EQUAL 0 OR listed STREQUAL "")
    message(FATAL_ERROR "${script} --list-cases listed no case (exit ${result}): ${said}")
  endif()
  string(REPLACE "\n" ";" listed "${listed}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path}
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/lib.sh)
  set(${variable} ${listed} PARENT_SCOPE)
endfunction()

# pw_script_tests(SCRIPT PREFIX TIMEOUT ARG...): a test PREFIX<case> for
# each case of SCRIPT (its "-" as "_"), running SCRIPT ARG... <case> with
# the tests' environment and TIMEOUT seconds.
function(pw_script_tests script prefix timeout)
  pw_script_cases(cases ${script})
  foreach(case_name ${cases})
    string(REPLACE "-" "_" test_name ${prefix}${case_name})
    add_test(NAME ${test_name}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${ARGN} ${case_name})
    set_tests_properties(${test_name} PROPERTIES
      ENVIRONMENT "${test_environment}" TIMEOUT ${timeout})
  endforeach()
endfunction()
