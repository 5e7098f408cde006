# Compiler cache, linker and path mapping for every build of the tree.
#
# - ccache, when present, is the compiler launcher, with one cache per user
#   outside any checkout. Paths under the source folder are handed to the
#   compiler relative to the build folder, so that two clones of one commit
#   share their cache hits.
# - No object carries the checkout's absolute path: debug information and
#   __FILE__ name files relative to the source folder.
# - mold links when present, else lld, else the compiler's default linker.

option(VESK_CCACHE "Use ccache as the compiler launcher when it is installed" ON)

if(VESK_CCACHE)
  find_program(VESK_CCACHE_PROGRAM ccache)
  find_program(VESK_ENV_PROGRAM env)
  # A launcher the caller set by hand (other than plain ccache) wins.
  set(_launcher "${CMAKE_CXX_COMPILER_LAUNCHER}")
  if(VESK_CCACHE_PROGRAM AND VESK_ENV_PROGRAM AND
     (NOT _launcher OR _launcher MATCHES "(^|/)ccache$"))
    if(DEFINED ENV{VESK_CCACHE_DIR})
      set(_cache_dir "$ENV{VESK_CCACHE_DIR}")
    elseif(DEFINED ENV{XDG_CACHE_HOME})
      set(_cache_dir "$ENV{XDG_CACHE_HOME}/vesk-ccache")
    else()
      set(_cache_dir "$ENV{HOME}/.cache/vesk-ccache")
    endif()
    # hash_dir off: the working folder is mapped out of the debug
    # information below, so it need not be part of the key. The build
    # folder's stats log tells what one build hit (scripts/test). The
    # sloppiness lets the test binaries' precompiled header, rebuilt in each
    # build folder, be hashed by its content and not by its file times.
    set(_launch ${VESK_ENV_PROGRAM}
        CCACHE_DIR=${_cache_dir}
        CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
        CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_MAXSIZE=5G
        CCACHE_STATSLOG=${CMAKE_BINARY_DIR}/ccache-stats.log
        ${VESK_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launch})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launch})
    set(VESK_CCACHE_DIR ${_cache_dir} CACHE INTERNAL "ccache folder of this build")
    message(STATUS "ccache: ${VESK_CCACHE_PROGRAM}, cache in ${_cache_dir}")
  endif()
endif()

add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

include(CheckLinkerFlag)
set(VESK_LINKER "" CACHE STRING "Linker for -fuse-ld (empty: the first of mold, lld)")
if(NOT VESK_LINKER)
  foreach(_ld mold lld)
    string(MAKE_C_IDENTIFIER "VESK_HAVE_LD_${_ld}" _var)
    check_linker_flag(CXX -fuse-ld=${_ld} ${_var})
    if(${_var})
      set(VESK_LINKER ${_ld})
      break()
    endif()
  endforeach()
endif()
if(VESK_LINKER)
  add_link_options(-fuse-ld=${VESK_LINKER})
  message(STATUS "linker: ${VESK_LINKER}")
endif()

# Link flag for modules that must resolve every symbol at link time. Under
# clang's sanitizers the checkers' runtime comes from the program that loads
# the module, so the module cannot be closed at link time there.
if((VESK_SANITIZE OR VESK_TSAN) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(VESK_NO_UNDEFINED "")
else()
  set(VESK_NO_UNDEFINED "-Wl,--no-undefined")
endif()
