# cmake -P script, run after each link of a GoogleTest binary (see
# vesk_test_properties in VeskLibrary.cmake): lists the binary's tests and
# writes the CTest file that runs them in a few processes ("shards") rather
# than one process a test.
#
#   -D TEST_EXECUTABLE=<binary>   -D TEST_TARGET=<name>
#   -D CTEST_FILE=<file to write> -D RESULTS_DIR=<folder for the XML reports>
#   -D SHARD_SIZE=<tests a shard at most> -D SHARD_TIMEOUT=<seconds>
#   -D SOURCE_DIR=<source folder, handed to the tests as VESK_SOURCE_DIR>
#   -D ALONE_SUITES=<suites that get a process of their own, ;-separated>
#
# Tests are dealt to the shards in turn, in the binary's order, so that one
# slow suite spreads over several processes; a shard runs its tests by name
# (--gtest_filter), never through gtest's sharding variables, which the
# tests' own child processes would inherit. Death-test suites and the
# ALONE_SUITES run in a shard of their own. Each shard writes an XML report
# to RESULTS_DIR, from which scripts/test counts the tests and names the
# slowest; a failing test is named in the shard's output by the framework.
# The shards reach no sound server of the machine's: the tests that want one
# start their own.

foreach(_var TEST_EXECUTABLE TEST_TARGET CTEST_FILE RESULTS_DIR SHARD_SIZE SHARD_TIMEOUT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "VeskTestShards: ${_var} is not set")
  endif()
endforeach()

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE _listing
  ERROR_VARIABLE _errors
  RESULT_VARIABLE _result
  TIMEOUT 60)
if(NOT _result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "VeskTestShards: ${TEST_EXECUTABLE} --gtest_list_tests failed (${_result}):\n${_errors}\n${_listing}")
endif()

string(REPLACE "," ";" ALONE_SUITES "${ALONE_SUITES}")

# The listing: "Suite." lines, then "  Test" lines, each maybe followed by a
# "  # GetParam() = ..." or "  # TypeParam = ..." comment.
string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suite "")
set(_regular)
set(_alone_groups)
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "[ ]+#.*$" "" _line "${_line}")
  if(_line STREQUAL "")
    continue()
  endif()
  if(_line MATCHES "^[^ ]")
    string(REGEX REPLACE "\\.$" "" _suite "${_line}")
    continue()
  endif()
  string(STRIP "${_line}" _test)
  if(_test MATCHES "^DISABLED_" OR _suite MATCHES "^DISABLED_")
    continue()
  endif()
  set(_name "${_suite}.${_test}")
  # A parameterised suite "Prefix/Suite" or a typed one "Suite/0" is judged
  # by its suite's own name.
  string(REGEX REPLACE "^[^/]*/" "" _bare "${_suite}")
  string(REGEX REPLACE "/[0-9]+$" "" _bare "${_bare}")
  list(FIND ALONE_SUITES "${_bare}" _alone_index)
  if(_bare MATCHES "DeathTest$" OR NOT _alone_index EQUAL -1)
    string(MAKE_C_IDENTIFIER "${_suite}" _id)
    if(NOT DEFINED _alone_${_id})
      list(APPEND _alone_groups ${_id})
      set(_alone_${_id} "")
    endif()
    list(APPEND _alone_${_id} "${_name}")
  else()
    list(APPEND _regular "${_name}")
  endif()
endforeach()

list(LENGTH _regular _count)
set(_shards 0)
if(_count GREATER 0)
  math(EXPR _shards "(${_count} + ${SHARD_SIZE} - 1) / ${SHARD_SIZE}")
endif()
set(_i 0)
foreach(_name IN LISTS _regular)
  math(EXPR _slot "${_i} % ${_shards} + 1")
  list(APPEND _shard_${_slot} "${_name}")
  math(EXPR _i "${_i} + 1")
endforeach()

set(_text "# Written by VeskTestShards.cmake from ${TEST_TARGET} --gtest_list_tests.\n")
set(_index 0)
macro(_vesk_add_shard _tests)
  math(EXPR _index "${_index} + 1")
  list(LENGTH ${_tests} _n)
  list(JOIN ${_tests} ":" _filter)
  set(_test_name "${TEST_TARGET}/${_index}")
  string(APPEND _text
    "add_test([==[${_test_name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_filter}]==]"
    " [==[--gtest_output=xml:${RESULTS_DIR}/${TEST_TARGET}.${_index}.xml]==])\n"
    "set_tests_properties([==[${_test_name}]==] PROPERTIES TIMEOUT ${SHARD_TIMEOUT}"
    " LABELS unit ENVIRONMENT [==[VESK_SOURCE_DIR=${SOURCE_DIR};PULSE_SERVER=unix:/nonexistent/vesk-tests/native]==])\n")
endmacro()
if(_shards GREATER 0)
  foreach(_i RANGE 1 ${_shards})
    _vesk_add_shard(_shard_${_i})
  endforeach()
endif()
foreach(_id IN LISTS _alone_groups)
  _vesk_add_shard(_alone_${_id})
endforeach()

# Rewritten only when the shards change, so that CTest's own bookkeeping is
# left alone by a link that changed no test.
set(_old "")
if(EXISTS "${CTEST_FILE}")
  file(READ "${CTEST_FILE}" _old)
endif()
if(NOT _old STREQUAL _text)
  file(WRITE "${CTEST_FILE}" "${_text}")
endif()
