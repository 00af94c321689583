# The native build of this source that a cross build's tests need beside it
# (the Linux program, the sample-disc tools, the tests that start the .exe).
# One folder serves every cross build, beside their build folders as the
# page's dependencies are, so the program is compiled once whichever of them
# a machine makes; a lock keeps two cross builds from building it at once.
# A Debug build: the quickest to make, with the assertions on; its program
# writes the same files as any other.
set(VELTHARION_HOST_BUILD "${CMAKE_BINARY_DIR}/../host" CACHE PATH
    "The native build beside the cross builds, shared by them")
get_filename_component(VELTHARION_HOST_BUILD "${VELTHARION_HOST_BUILD}" ABSOLUTE)
find_program(VELTHARION_FLOCK flock REQUIRED)

#   veltharion_host_build(<name> TARGETS targets... [ARGS -Dvar=value...] [DEPENDS targets...])
# Configures the native build with ARGS (a value another cross build set
# stays), then builds TARGETS in it, every time this build is built.
function(veltharion_host_build name)
  cmake_parse_arguments(HB "" "" "TARGETS;ARGS;DEPENDS" ${ARGN})
  include(ExternalProject)
  set(lock "${VELTHARION_HOST_BUILD}.lock")
  ExternalProject_Add(${name}
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${VELTHARION_HOST_BUILD}"
    CONFIGURE_COMMAND ${VELTHARION_FLOCK} "${lock}"
      ${CMAKE_COMMAND} -G Ninja -S "${PROJECT_SOURCE_DIR}" -B "${VELTHARION_HOST_BUILD}"
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
      -DCMAKE_TOOLCHAIN_FILE= ${HB_ARGS}
    BUILD_COMMAND ${VELTHARION_FLOCK} "${lock}"
      ${CMAKE_COMMAND} --build "${VELTHARION_HOST_BUILD}" --target ${HB_TARGETS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS ${HB_DEPENDS})
endfunction()
