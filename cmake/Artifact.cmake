# Shared build conventions: warnings, sanitizers, and the helpers each folder uses to declare
# its library, its one test executable and its fuzz targets.

set(ARTIFACT_WARNINGS -Wall -Wextra -Wpedantic -Werror=return-type)

if(ARTIFACT_TSAN)
  set(ARTIFACT_SANITIZE -fsanitize=thread -fno-omit-frame-pointer)
elseif(CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT FUZZ)
  set(ARTIFACT_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
else()
  set(ARTIFACT_SANITIZE "")
endif()
if(FUZZ)
  # clang 14 cannot compile coroutines with UBSan's function check on.
  list(APPEND ARTIFACT_SANITIZE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function)
endif()
add_compile_options(${ARTIFACT_SANITIZE})
add_link_options(${ARTIFACT_SANITIZE})

# artifact_library(NAME [LINKS ...] [EXCLUDE REGEX...])
# One static library from every .cpp under the current folder, tests and the paths matching an
# EXCLUDE regex left out.
function(artifact_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ARTIFACT_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# artifact_tests(NAME [LINKS ...])
# One GoogleTest executable from every tests/*_test.cpp below the current folder. Its tests are
# registered with ctest at the end of the folder's CMakeLists.txt, so that artifact_tsan_suites
# may follow this call.
function(artifact_tests name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(FILTER srcs INCLUDE REGEX "/tests/")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${ARTIFACT_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gmock GTest::gtest_main)
  # EVAL fixes the name now; a deferred call reads its arguments only when it runs.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _artifact_discover_tests [[${name}]])")
endfunction()

# artifact_tsan_suites(TEST_TARGET PATTERN...)
# Marks the thread-heavy tests of TEST_TARGET: each PATTERN is a GoogleTest filter pattern (a
# suite, `Suite*`, or `Suite.Test*`). The matching tests carry the ctest label "tsan", which
# scripts/test runs under ThreadSanitizer; the target joins `artifact_tsan_tests`, which builds
# every executable that has such tests.
function(artifact_tsan_suites target)
  if(NOT TARGET ${target})
    return()
  endif()
  set_property(TARGET ${target} APPEND PROPERTY ARTIFACT_TSAN_PATTERNS ${ARGN})
  if(NOT TARGET artifact_tsan_tests)
    add_custom_target(artifact_tsan_tests)
  endif()
  add_dependencies(artifact_tsan_tests ${target})
endfunction()

function(_artifact_discover_tests name)
  # One value per property: gtest_discover_tests splits a list value into separate words.
  if(ARTIFACT_TSAN)
    set(tsan "halt_on_error=1 second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
    set(props ENVIRONMENT "TSAN_OPTIONS=${tsan}")
  else()
    set(props ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1"
        ENVIRONMENT_MODIFICATION "UBSAN_OPTIONS=set:print_stacktrace=1")
  endif()
  get_property(patterns TARGET ${name} PROPERTY ARTIFACT_TSAN_PATTERNS)
  if(NOT patterns)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    return()
  endif()
  # Two disjoint listings of one executable: the marked tests with the label, the rest without.
  list(JOIN patterns ":" filter)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${filter}"
    PROPERTIES ${props})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
    PROPERTIES ${props} LABELS tsan)
endfunction()

# artifact_fuzz_target(NAME SOURCE [LINKS ...])
# SOURCE defines LLVMFuzzerTestOneInput. In the normal build it links the replay main, which
# runs every file of fuzz/corpus/NAME once, and is registered with ctest. With -DFUZZ=ON it is
# a real libFuzzer binary.
function(artifact_fuzz_target name source)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(fuzz_${name} ${source})
  target_compile_options(fuzz_${name} PRIVATE ${ARTIFACT_WARNINGS})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LINKS})
  if(FUZZ)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME fuzz_${name}
      COMMAND fuzz_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
endfunction()

# artifact_bench(NAME SOURCE [LINKS ...])
function(artifact_bench name source)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(bench_${name} ${source})
  target_compile_options(bench_${name} PRIVATE ${ARTIFACT_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LINKS} benchmark::benchmark)
endfunction()

# artifact_all_libraries(OUT): every project library defined so far, top layer first, for the
# benchmark and fuzz executables that may touch any of them.
function(artifact_all_libraries out)
  set(result "")
  foreach(t artifact_client artifact_devtools artifact_tourist artifact_services
            artifact_presentation artifact_ui artifact_resources artifact_patch_tools artifact_patch
            artifact_bundles
            artifact_net artifact_app artifact_serializer artifact_testing vorta_engine)
    if(TARGET ${t})
      list(APPEND result ${t})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
