# The Windows cross build: its libraries and the tests under Wine (the ZIP
# and the installer: packaging/windows). Included from the top level when
# building for Windows.

enable_language(RC)
# 64-bit file offsets (off_t, lseek, fseeko): disc images past 2 GiB.
add_compile_definitions(_FILE_OFFSET_BITS=64)

# Libraries cross-built from Debian's source packages live beside the build
# folder, so that a fresh build folder reuses them.
set(VELTHARION_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/../windows-deps" CACHE PATH
    "Where the cross-built libraries (libspng) are kept")
get_filename_component(VELTHARION_WINDOWS_DEPS "${VELTHARION_WINDOWS_DEPS}" ABSOLUTE)
set(deps_prefix "${VELTHARION_WINDOWS_DEPS}/prefix")
if(NOT EXISTS "${deps_prefix}/lib/pkgconfig/spng.pc")
  message(STATUS "Cross-building libspng into ${VELTHARION_WINDOWS_DEPS}")
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/build-windows-deps.sh"
            "${VELTHARION_WINDOWS_DEPS}" "${CMAKE_TOOLCHAIN_FILE}"
    RESULT_VARIABLE deps_result)
  if(NOT deps_result EQUAL 0)
    message(FATAL_ERROR "the Windows libraries could not be built (scripts/build-windows-deps.sh)")
  endif()
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${deps_prefix}")
set(ENV{PKG_CONFIG_LIBDIR} "${deps_prefix}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# CLI11 is header-only: Debian's headers serve both builds. Its own CMake
# package would put all of /usr/include on the cross compiler's path, so a
# package of our own names a folder holding only CLI/.
set(cli11_root "${CMAKE_BINARY_DIR}/cli11")
file(MAKE_DIRECTORY "${cli11_root}/include")
file(CREATE_LINK /usr/include/CLI "${cli11_root}/include/CLI" SYMBOLIC)
file(WRITE "${cli11_root}/CLI11Config.cmake" "
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${cli11_root}/include\")
endif()
")
set(CLI11_DIR "${cli11_root}" CACHE PATH "CLI11's CMake package" FORCE)

# Static archives only: an import library (.dll.a) would make the .exe need
# the DLL beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# GoogleTest from Debian's sources (libgtest-dev), built with the toolchain.
set(VELTHARION_GTEST_FROM_SOURCE ON)
macro(veltharion_gtest_from_source)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endmacro()

# The tests run under Wine; they are listed when CTest starts, so that the
# build never starts Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
set(VELTHARION_DISCOVERY_TIMEOUT 180)
set(VELTHARION_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "The Wine prefix of the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env "WINEPREFIX=${VELTHARION_WINE_PREFIX}" bash "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh")

# The tests that fork, run Python, xorriso and the sample-disc tools stay
# Linux programs: the native build beside the cross build (host_build.cmake),
# whose twin-run tests start the .exe through Wine. Its tests join this
# build's CTest run.
include(${CMAKE_CURRENT_LIST_DIR}/host_build.cmake)
macro(veltharion_host_tests)
  set(host_dir "${VELTHARION_HOST_BUILD}")
  veltharion_host_build(veltharion_native_tests
    TARGETS wine_e2e_test wine_console_test
    ARGS -DVELTHARION_TESTS=ON
         "-DVELTHARION_WINDOWS_EXE=$<TARGET_FILE:veltharion-extract>"
         "-DVELTHARION_INTERRUPTED_WRITE=$<TARGET_FILE:interrupted_write>"
         "-DVELTHARION_WINE_PREFIX=${VELTHARION_WINE_PREFIX}"
    DEPENDS veltharion-extract interrupted_write)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/host_tests.cmake"
       "if(EXISTS \"${host_dir}/tests/windows/CTestTestfile.cmake\")\n"
       "  include(\"${host_dir}/tests/windows/CTestTestfile.cmake\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
               "${CMAKE_CURRENT_BINARY_DIR}/host_tests.cmake")
endmacro()
