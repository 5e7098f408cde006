# vesk_library(NAME <target> [DEPS <targets...>] [SYSTEM_DEPS <libs...>]
#              [TEST_DEPS <targets...>] [SUBDIRS <folders...>])
#
# Builds one static library from every *.cc in the calling folder (and its
# SUBDIRS) except the *_unittest.cc files, and one GoogleTest binary
# <target>_unittests from those, registered with CTest. The test binary links
# the library, its TEST_DEPS and the test framework: what it tests, not the
# whole tree.
set(VESK_WARNINGS -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # C++20 also tries a == b as b == a; with a comparison taking the base
  # class, as the stored objects' have, both orders fit equally well. Both
  # compilers take the one as written, and only clang warns of it.
  list(APPEND VESK_WARNINGS -Wno-ambiguous-reversed-operator)
endif()

function(vesk_warnings target)
  target_compile_options(${target} PRIVATE ${VESK_WARNINGS})
  if(VESK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The platform layer's facilities, each a static library of platform/ on
# those it names; the libraries above link the ones they include.
# vesk_platform is all of them, vesk_platform_os all of them as one shared
# library (platform/os/).
set(VESK_PLATFORM_PARTS vesk_platform_core vesk_platform_com vesk_platform_desktop
    vesk_platform_pipewire vesk_platform_audio vesk_platform_dez)
list(JOIN VESK_PLATFORM_PARTS "|" _vesk_parts)
set(VESK_PLATFORM_DEP "^(vesk_platform|${_vesk_parts})$")
# A dependency of a library on the layer or one of its facilities, as the
# linking target takes it: the shared layer for a module or program that
# shares the platform layer of its process (VESK_SHARED_PLATFORM, see
# vesk_shared_platform), so that no private copy can be taken.
set(VESK_PLATFORM_LINK
    "$<IF:$<BOOL:$<TARGET_PROPERTY:VESK_SHARED_PLATFORM>>,vesk_platform_os,\\1>")

# vesk_unity_sources(<out_var> <target> <sources...>)
#
# With VESK_UNITY, groups the sources into translation units of at most
# VESK_UNITY_BATCH files each (VESK_TEST_UNITY_BATCH for a test binary, a
# target named *_unittests), in the build folder, rewritten only when their
# list changes. They include the sources by their path in the tree, so that
# clones of one commit in other folders compile the same text and share their
# cache hits. Every file of one library, and every test file of one test
# binary, therefore must be able to share a unit with any other: no two of
# them may define the same name in an anonymous namespace or as static. A
# clash fails the build with both definitions named.
set(VESK_UNITY_BATCH 8 CACHE STRING "Source files per unity translation unit")
set(VESK_TEST_UNITY_BATCH 16 CACHE STRING "Test files per unity translation unit")
function(vesk_unity_sources out_var target)
  set(_files ${ARGN})
  list(LENGTH _files _count)
  if(NOT VESK_UNITY OR _count LESS 2)
    set(${out_var} ${_files} PARENT_SCOPE)
    return()
  endif()
  set(_batch ${VESK_UNITY_BATCH})
  if(target MATCHES "_unittests$")
    set(_batch ${VESK_TEST_UNITY_BATCH})
  endif()
  list(SORT _files)
  set(_units)
  set(_text "")
  set(_in_unit 0)
  set(_index 0)
  foreach(_file ${_files})
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_file})
    string(APPEND _text "#include \"${_rel}\"\n")
    math(EXPR _in_unit "${_in_unit} + 1")
    if(_in_unit EQUAL _batch)
      set(_unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${_index}.cc)
      file(CONFIGURE OUTPUT ${_unit} CONTENT "${_text}" @ONLY)
      list(APPEND _units ${_unit})
      math(EXPR _index "${_index} + 1")
      set(_text "")
      set(_in_unit 0)
    endif()
  endforeach()
  if(_in_unit GREATER 0)
    set(_unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${_index}.cc)
    file(CONFIGURE OUTPUT ${_unit} CONTENT "${_text}" @ONLY)
    list(APPEND _units ${_unit})
  endif()
  set(${out_var} ${_units} PARENT_SCOPE)
endfunction()

# Test code is compiled without optimisation and without debug information:
# it is most of the tree's compile units and its speed does not matter
# (-O1 costs it 1.6 to 2.4 times the compile time, line tables a quarter
# more), while the code under test keeps the build's flags, so the checkers'
# reports name lines there and functions in the tests. The checkers run on
# both.
function(vesk_test_flags target)
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    target_compile_options(${target} PRIVATE -O0 -g0)
  endif()
endfunction()

# One precompiled header for every test binary: the test framework and the
# standard headers most test files pull in. It is built once, by a program of
# its own compiled with the flags every test binary has (the framework's
# targets, threads, the test flags, the warnings), and the test binaries
# reuse it. A test binary whose flags came to differ would parse the headers
# as text again: slower, never wrong.
option(VESK_TEST_PCH "Build the unit tests with one shared precompiled header" ON)
set(VESK_TEST_PCH_HEADERS
    <gmock/gmock.h> <gtest/gtest.h>
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint>
    <cstring> <functional> <map> <memory> <mutex> <optional> <set>
    <sstream> <string> <string_view> <thread> <unordered_map> <utility>
    <vector>)
#
# Not under clang: its precompiled header names the build folder's header by
# its absolute path and refuses to load when a file of that path has changed,
# so the compiler cache can share neither it nor the test units that use it
# between two clones. Without it clang compiles a test unit in about 1.5
# times the time, and a second clone finds every test unit in the cache.
function(vesk_test_pch target)
  if(NOT VESK_TEST_PCH OR CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  if(NOT TARGET vesk_test_pch)
    add_executable(vesk_test_pch ${PROJECT_SOURCE_DIR}/cmake/testpch.cc)
    target_link_libraries(vesk_test_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
    vesk_test_flags(vesk_test_pch)
    vesk_warnings(vesk_test_pch)
    target_compile_definitions(vesk_test_pch PRIVATE _REENTRANT)
    target_precompile_headers(vesk_test_pch PRIVATE ${VESK_TEST_PCH_HEADERS})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # The compiler cache hashes the precompiled header itself only when
      # the preprocessed text names it.
      target_compile_options(vesk_test_pch PRIVATE -fpch-preprocess)
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM vesk_test_pch)
  # The sound and camera servers' client libraries hand -D_REENTRANT to
  # everything built on platform/, which is most test binaries; g++ refuses
  # a precompiled header built without a macro its user has. The header and
  # every test binary get it, so all of them agree.
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# Libraries of signalling and bookkeeping (CONTROL_CODE in vesk_library):
# sessions, ports, transports, message handling, RTP bookkeeping, the
# engines' API objects. Their work is per message or per packet, never per
# sample or pixel, and no test measures their speed, so builds with the
# checkers compile them without optimisation, like the test code, keeping
# their line tables for the checkers' reports. At -O1 the optimiser spends
# most of its time inlining the checkers' instrumentation: these libraries
# then compile in about a third of the time and their tests run as fast
# within the noise, being bound by their clocks and sockets.
#
# A file of such a library that works per pixel or per sample (PIXEL_CODE in
# vesk_library) keeps the build's optimisation: at -O0 with the checkers, the
# kit's stand-in video codec took 1.2 cores of its loopback session's 2.
function(vesk_control_code_flags target)
  cmake_parse_arguments(ARG "" "" "PIXEL_CODE" ${ARGN})
  if(VESK_SANITIZE AND NOT CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    target_compile_options(${target} PRIVATE -O0)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" _config)
    string(REGEX MATCH "-O[0-9sgz]" _optimise "${CMAKE_CXX_FLAGS_${_config}}")
    if(ARG_PIXEL_CODE AND _optimise)
      # Source options come after the target's on the command line.
      set_source_files_properties(${ARG_PIXEL_CODE} PROPERTIES COMPILE_OPTIONS ${_optimise})
    endif()
  endif()
endfunction()

function(vesk_test_compile_options target)
  vesk_test_flags(${target})
  vesk_test_pch(${target})
endfunction()

# Registers every test of a GoogleTest binary with CTest. Tests find the
# source folder (their scripts and fixtures) through VESK_SOURCE_DIR: no
# object carries the checkout's path.
#
# The tests run a few to a process (VeskTestShards.cmake): each binary's
# tests are dealt to shards of at most VESK_TEST_SHARD_SIZE tests, listed
# after every link. ALONE names suites that must have a process of their
# own (death-test suites always do).
#
#   vesk_test_properties(<target> [ALONE <suite>...])
set(VESK_TEST_SHARD_SIZE 40 CACHE STRING "Tests of one binary that share a process at most")
set(VESK_TEST_SHARD_TIMEOUT 600 CACHE STRING "Seconds one shard of tests may take")
function(vesk_test_properties target)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  set(_shards ${CMAKE_CURRENT_BINARY_DIR}/${target}_shards.cmake)
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  list(JOIN ARG_ALONE "," _alone)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
            -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
            -D TEST_TARGET=${target}
            -D CTEST_FILE=${_shards}
            -D RESULTS_DIR=${CMAKE_BINARY_DIR}/test-results
            -D SHARD_SIZE=${VESK_TEST_SHARD_SIZE}
            -D SHARD_TIMEOUT=${VESK_TEST_SHARD_TIMEOUT}
            -D SOURCE_DIR=${PROJECT_SOURCE_DIR}
            -D ALONE_SUITES=${_alone}
            -P ${PROJECT_SOURCE_DIR}/cmake/VeskTestShards.cmake
    BYPRODUCTS ${_shards}
    VERBATIM)
  file(WRITE ${_include}
       "if(EXISTS \"${_shards}\")\n"
       "  include(\"${_shards}\")\n"
       "else()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# vesk_shared_platform(<target>...)
#
# For a plugin module or a host program: links the platform layer as the
# process's one shared library (vesk_platform_os) in place of a private
# static copy, and checks after each link that the binary defines none of its
# functions or objects itself.
function(vesk_shared_platform)
  foreach(_target ${ARGN})
    set_target_properties(${_target} PROPERTIES VESK_SHARED_PLATFORM ON)
    target_link_libraries(${_target} PRIVATE vesk_platform_os)
    add_custom_command(TARGET ${_target} POST_BUILD
      COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/checksharedplatform.sh
              ${CMAKE_NM} $<TARGET_FILE:${_target}> $<TARGET_FILE:vesk_platform_os>
      VERBATIM)
  endforeach()
endfunction()

# CONTROL_CODE marks a library of signalling and bookkeeping, PIXEL_CODE the
# files of it that work per pixel or sample (see vesk_control_code_flags);
# those are compiled on their own, outside the unity units.
# SUBDIRS names folders below the calling one whose files belong to the same
# library and test binary: the parts of one layer kept apart for reading that
# call each other both ways, so that no one of them could be linked alone.
# TEST_ALONE names test suites that get a process of their own.
function(vesk_library)
  cmake_parse_arguments(ARG "CONTROL_CODE" "NAME"
                        "DEPS;SYSTEM_DEPS;TEST_DEPS;SUBDIRS;TEST_ALONE;PIXEL_CODE" ${ARGN})
  set(_all)
  set(_tests)
  set(_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(_dir ${ARG_SUBDIRS})
    list(APPEND _dirs ${CMAKE_CURRENT_SOURCE_DIR}/${_dir})
  endforeach()
  foreach(_dir ${_dirs})
    file(GLOB _dir_all CONFIGURE_DEPENDS ${_dir}/*.cc)
    file(GLOB _dir_tests CONFIGURE_DEPENDS ${_dir}/*_unittest.cc)
    list(APPEND _all ${_dir_all})
    list(APPEND _tests ${_dir_tests})
  endforeach()
  set(_sources ${_all})
  if(_tests)
    list(REMOVE_ITEM _sources ${_tests})
  endif()
  list(TRANSFORM ARG_DEPS REPLACE "${VESK_PLATFORM_DEP}" "${VESK_PLATFORM_LINK}")
  if(NOT _sources)
    # A folder whose code is still all in headers.
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS} ${ARG_SYSTEM_DEPS} Threads::Threads)
    return()
  endif()
  list(TRANSFORM ARG_PIXEL_CODE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(ARG_PIXEL_CODE)
    list(REMOVE_ITEM _sources ${ARG_PIXEL_CODE})
  endif()
  vesk_unity_sources(_sources ${ARG_NAME} ${_sources})
  add_library(${ARG_NAME} STATIC ${_sources} ${ARG_PIXEL_CODE})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_DEPS} Threads::Threads)
  vesk_warnings(${ARG_NAME})
  if(ARG_CONTROL_CODE)
    vesk_control_code_flags(${ARG_NAME} PIXEL_CODE ${ARG_PIXEL_CODE})
  endif()
  if(VESK_BUILD_TESTS AND _tests)
    vesk_unity_sources(_test_units ${ARG_NAME}_unittests ${_tests})
    add_executable(${ARG_NAME}_unittests ${_test_units})
    vesk_test_compile_options(${ARG_NAME}_unittests)
    target_link_libraries(${ARG_NAME}_unittests PRIVATE ${ARG_NAME} ${ARG_TEST_DEPS}
                          vesk_test_statecheck GTest::gtest GTest::gmock GTest::gtest_main)
    vesk_warnings(${ARG_NAME}_unittests)
    vesk_test_properties(${ARG_NAME}_unittests ALONE ${ARG_TEST_ALONE})
  endif()
endfunction()

# vesk_reproducible_floats(<target>)
#
# For libraries whose float results are compared across builds and with
# stored data: no contraction of products and sums into fused multiply-adds,
# in the library and in its test binary. Fast-math is never used.
function(vesk_reproducible_floats target)
  target_compile_options(${target} PRIVATE -ffp-contract=off)
  if(TARGET ${target}_unittests)
    target_compile_options(${target}_unittests PRIVATE -ffp-contract=off)
  endif()
endfunction()

# vesk_executable(NAME <target> SOURCES <files...> DEPS <targets...>)
function(vesk_executable)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
  vesk_warnings(${ARG_NAME})
endfunction()

# vesk_write_link_lists(<file>)
#
# Writes every target of the build, one a line: its name, type, folder (from
# the tree's root), the sources it has in the tree and what it links (its
# LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES as written, the shared layer's
# stand-in of VESK_PLATFORM_LINK read as the facility it stands for), the
# fields apart by tabs. scripts/includecheck.py --links holds them to the
# walls of the rooms. Called last, when every target has its links.
function(vesk_write_link_lists file)
  set(_dirs ${PROJECT_SOURCE_DIR})
  set(_lines)
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${_dir})
    foreach(_target ${_targets})
      get_target_property(_type ${_target} TYPE)
      if(_type STREQUAL "UTILITY")
        continue()
      endif()
      set(_links)
      foreach(_property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(_value ${_target} ${_property})
        if(_value)
          list(APPEND _links ${_value})
        endif()
      endforeach()
      string(REGEX REPLACE
             "\\$<IF:\\$<BOOL:\\$<TARGET_PROPERTY:VESK_SHARED_PLATFORM>>,vesk_platform_os,([A-Za-z0-9_]+)>"
             "\\1" _links "${_links}")
      get_target_property(_sources ${_target} SOURCES)
      set(_in_tree)
      foreach(_source ${_sources})
        if(NOT IS_ABSOLUTE ${_source})
          set(_source ${_dir}/${_source})
        endif()
        file(RELATIVE_PATH _relative ${PROJECT_SOURCE_DIR} ${_source})
        if(NOT _relative MATCHES "^\\.\\./" AND EXISTS ${_source})
          list(APPEND _in_tree ${_relative})
        endif()
      endforeach()
      string(REPLACE ";" " " _links "${_links}")
      string(REPLACE ";" " " _in_tree "${_in_tree}")
      string(APPEND _lines "${_target}\t${_type}\t${_folder}\t${_in_tree}\t${_links}\n")
    endforeach()
  endwhile()
  file(WRITE ${file} "${_lines}")
endfunction()
