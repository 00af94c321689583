# The page's build with Debian's emscripten: the core as a WebAssembly
# module, the page's files beside it in the build folder, and the tests under
# node and in headless Chromium. Included from the top level when the
# toolchain is emscripten's.

# Only UTF-8 and English texts: no iconv and its tables in the module.
set(VELTHARION_ICONV OFF CACHE BOOL "" FORCE)
# The core catches std::bad_alloc; emscripten drops catching by default.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# zlib and libspng built with emcc from Debian's source packages, beside
# the build folder, so that a fresh build folder reuses them.
set(VELTHARION_WEB_DEPS "${CMAKE_BINARY_DIR}/../web-deps" CACHE PATH
    "Where the WebAssembly builds of zlib and libspng are kept")
get_filename_component(VELTHARION_WEB_DEPS "${VELTHARION_WEB_DEPS}" ABSOLUTE)
set(deps_prefix "${VELTHARION_WEB_DEPS}/prefix")
if(NOT EXISTS "${deps_prefix}/lib/pkgconfig/spng.pc")
  message(STATUS "Building zlib and libspng with emcc into ${VELTHARION_WEB_DEPS}")
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/build-web-deps.sh" "${VELTHARION_WEB_DEPS}"
    RESULT_VARIABLE deps_result)
  if(NOT deps_result EQUAL 0)
    message(FATAL_ERROR "zlib and libspng could not be built (scripts/build-web-deps.sh)")
  endif()
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${deps_prefix}")
set(ENV{PKG_CONFIG_LIBDIR} "${deps_prefix}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The tests need the native program and the sample-disc tools to compare
# with: the native build beside the cross builds (host_build.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/host_build.cmake)
macro(veltharion_web_host_tools)
  set(VELTHARION_WEB_HOST "${VELTHARION_HOST_BUILD}")
  veltharion_host_build(veltharion_web_host
    TARGETS veltharion-extract make_sample_disc make_raw_image)
endmacro()
