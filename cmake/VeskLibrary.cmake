# vesk_library(NAME <target> [DEPS <targets...>] [SYSTEM_DEPS <libs...>])
#
# Builds one static library from every *.cc in the calling folder except the
# *_unittest.cc files, and one GoogleTest binary <target>_unittests from those,
# registered with CTest.
set(VESK_WARNINGS -Wall -Wextra)

function(vesk_warnings target)
  target_compile_options(${target} PRIVATE ${VESK_WARNINGS})
  if(VESK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(vesk_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;SYSTEM_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_unittest.cc)
  set(_sources ${_all})
  if(_tests)
    list(REMOVE_ITEM _sources ${_tests})
  endif()
  if(NOT _sources)
    # A folder whose code is still all in headers.
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS} ${ARG_SYSTEM_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${ARG_NAME} STATIC ${_sources})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_DEPS} Threads::Threads)
  vesk_warnings(${ARG_NAME})
  if(VESK_BUILD_TESTS AND _tests)
    add_executable(${ARG_NAME}_unittests ${_tests})
    target_link_libraries(${ARG_NAME}_unittests PRIVATE ${ARG_NAME} ${ARG_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    vesk_warnings(${ARG_NAME}_unittests)
    gtest_discover_tests(${ARG_NAME}_unittests DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120)
  endif()
endfunction()

# vesk_executable(NAME <target> SOURCES <files...> DEPS <targets...>)
function(vesk_executable)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
  vesk_warnings(${ARG_NAME})
endfunction()
