# Ninja's record of moc's inputs lists only the files moc already knew, so a header added after
# the first build would never be scanned: when a target's file list changes, drop its moc stamp.
function(rerun_moc_when_files_change target files)
  string(SHA1 listed "${files}")
  set(key VONARI_FILES_${target})
  if(NOT "${listed}" STREQUAL "$CACHE{${key}}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    set(${key} ${listed} CACHE INTERNAL "")
  endif()
endfunction()

# Most of a source's compile time goes to the headers it shares with its neighbours (the
# standard library, Qt, the stand-ins), so a target compiles its sources several to a unit:
# sixteen for a library, while a folder of tests keeps the eight its file-local names were first
# checked against. The file-local names of one target's sources must differ from each other.
function(vonari_unity_build target sources_per_unit)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${sources_per_unit})
endfunction()

# One static library per subsystem folder. Sources are the folder's own .cpp files;
# headers are reached as "<folder>/<Name>.h" from the program's root (server/ or tray/).
function(vonari_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # A program's entry point is built into its executable, not into the library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    vonari_unity_build(${name} 16)
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE ${headers})
    set(scope INTERFACE)
  endif()
  if(sources)
    rerun_moc_when_files_change(${name} "${sources};${headers}")
  endif()
  get_filename_component(root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  target_include_directories(${name} ${scope} ${root})
  target_link_libraries(${name} ${scope} ${ARG_DEPENDS})
endfunction()

# The tests are built to compile quickly rather than to run fast: the code under test and the
# tests' shared helpers (decoders, picture makers) keep their optimisation, while the test
# sources themselves take -O0, and every piece of test code line tables only. (-O1 would run
# them a little faster, but GCC 12 then reports false bounds warnings in tests that fill
# vectors and strings. A sanitizer's tree keeps its own flags.)
function(vonari_test_code target)
  cmake_parse_arguments(ARG "HELPERS" "" "" ${ARGN})
  if(VONARI_SANITIZE)
    return()
  endif()
  if(ARG_HELPERS)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-g1>")
  else()
    target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O0;-g1>")
  endif()
endfunction()

# One GoogleTest executable per test folder, named after it, unless VONARI_SKIP_SUITES names the
# folder. LIBUSB names the library that stands in for libusb in that executable (see
# server/usb/CMakeLists.txt).
function(vonari_tests folder)
  cmake_parse_arguments(ARG "" "LIBUSB;PROCESSORS" "DEPENDS" ${ARGN})
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  if(folder IN_LIST VONARI_SKIP_SUITES)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${folder}_tests)
  add_executable(${target} ${sources})
  # GoogleTest's headers join the shared ones here.
  vonari_unity_build(${target} 8)
  target_link_libraries(${target} PRIVATE test_support ${ARG_DEPENDS})
  vonari_test_code(${target})
  if(ARG_LIBUSB)
    set_target_properties(${target} PROPERTIES VONARI_LIBUSB ${ARG_LIBUSB})
  endif()
  set(environment "")
  if(VONARI_SANITIZE STREQUAL "thread")
    # A test that starts a helper process (noVNC under Node) forks while threads run; the child
    # only execs, so the sanitizer may let it go on.
    set(environment "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/tsan.supp:die_after_fork=0")
  endif()
  # Each test suite is one ctest test, written when the executable is built (AddTestSuites). The
  # folder's name labels its tests, so that a run can pick suites (ctest -L). A suite whose tests
  # each run several busy processes says how many cores one takes, so that a parallel run does
  # not crowd them past their waits.
  # The list is written whenever the executable is linked, which a change of the script also
  # brings about.
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(script ${PROJECT_SOURCE_DIR}/cmake/AddTestSuites.cmake)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  add_custom_command(TARGET ${target} POST_BUILD BYPRODUCTS ${suites}
    COMMAND ${CMAKE_COMMAND} -D BINARY=$<TARGET_FILE:${target}> -D OUTPUT=${suites}
      -D PREFIX=${folder} -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -D LABEL=${folder}
      -D TIMEOUT=120 -D PROCESSORS=${ARG_PROCESSORS} -D ENVIRONMENT=${environment} -P ${script}
    VERBATIM)
  # Until the executable is built, ctest shows a test that fails and says so.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file} "if(EXISTS [=[${suites}]=])\n  include([=[${suites}]=])\n"
    "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# One benchmark executable per bench/<Name>Bench.cpp, each linked with the helpers the
# benchmarks share (bench/support, reached as "support/<Name>.h") and the library's own main.
function(vonari_benchmarks)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB support_sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/*.h)
  add_library(bench_support STATIC ${support_sources})
  rerun_moc_when_files_change(bench_support "${support_sources}")
  # The benchmarks work on the tests' synthetic frames and pixel formats.
  target_include_directories(bench_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_support PUBLIC ${ARG_DEPENDS} benchmark::benchmark)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Bench.cpp)
  foreach(source ${sources})
    get_filename_component(target ${source} NAME_WE)
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE bench_support benchmark::benchmark_main)
  endforeach()
endfunction()
