# Run after a test executable is built (cmake -P): lists its tests and writes, into OUTPUT, one
# ctest test per test suite, named PREFIX:Suite, running that suite's tests in one process.
# Starting a process (an X server, Qt, the graphics stack) costs more than most tests, so a
# suite pays it once. Each suite has TIMEOUT seconds for each of its tests, and a first run,
# with no times of its own yet, starts the suites with the most tests first.
# Variables: BINARY, OUTPUT, PREFIX, WORKING_DIRECTORY, LABEL, TIMEOUT, PROCESSORS and,
# optionally, ENVIRONMENT.
execute_process(COMMAND "${BINARY}" --gtest_list_tests WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${BINARY} did not list its tests (${result}):\n${listing}${errors}")
endif()

# Comments carry printed parameters, which may hold any character; names never hold a space.
string(REGEX REPLACE "[ \t]+#[^\n]*" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ \t]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(line MATCHES "^[ \t]+[^ \t]" AND DEFINED suite)
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  math(EXPR limit "${TIMEOUT} * ${count_${suite}}")
  set(name "${PREFIX}:${suite}")
  string(APPEND script "add_test([=[${name}]=] [=[${BINARY}]=] [=[--gtest_filter=${suite}.*]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=] "
    "LABELS [=[${LABEL}]=] TIMEOUT ${limit} COST ${count_${suite}} PROCESSORS ${PROCESSORS}")
  if(ENVIRONMENT)
    string(APPEND script " ENVIRONMENT [=[${ENVIRONMENT}]=]")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
