# libogg as a static library, for the builds that compile libFLAC
# themselves (Windows and fuzz; included from libflac.cmake): from Debian's
# libogg source package of the version installed for the Linux build, the
# way libFLAC is, so that libFLAC's Ogg decoding runs on the same code in
# every build. Sets FLACDEC_LIBOGG_VERSION (Debian's, with its revision),
# FLACDEC_LIBOGG_SOURCE_DIR and FLACDEC_LIBOGG_DIR (the installed library
# and headers); the target libogg_static builds it with the C flags in
# libogg_c_flags.
execute_process(
  COMMAND dpkg-query -W -f=\${source:Version} libogg-dev:i386
  OUTPUT_VARIABLE FLACDEC_LIBOGG_VERSION RESULT_VARIABLE ogg_version_result)
if(NOT ogg_version_result EQUAL 0 OR FLACDEC_LIBOGG_VERSION STREQUAL "")
  message(FATAL_ERROR "libogg-dev:i386 is not installed; run scripts/bootstrap.sh first")
endif()
string(REGEX REPLACE "^[0-9]+:" "" ogg_upstream "${FLACDEC_LIBOGG_VERSION}")
string(REGEX REPLACE "-[^-]*$" "" ogg_upstream "${ogg_upstream}")
string(REGEX REPLACE "[+~].*$" "" ogg_release "${ogg_upstream}")
flacdec_check_libogg_version(${ogg_release})

set(FLACDEC_LIBOGG_FETCH_DIR ${CMAKE_BINARY_DIR}/libogg-source CACHE PATH
  "Where the libogg source package is unpacked; builds may share it")
set(ogg_fetch_dir ${FLACDEC_LIBOGG_FETCH_DIR})
set(FLACDEC_LIBOGG_SOURCE_DIR ${ogg_fetch_dir}/libogg-${ogg_upstream})
if(NOT EXISTS ${FLACDEC_LIBOGG_SOURCE_DIR}/CMakeLists.txt)
  file(REMOVE_RECURSE ${ogg_fetch_dir})
  file(MAKE_DIRECTORY ${ogg_fetch_dir})
  message(STATUS "Fetching the source of libogg ${FLACDEC_LIBOGG_VERSION}")
  execute_process(
    COMMAND apt-get source -qq libogg=${FLACDEC_LIBOGG_VERSION}
    WORKING_DIRECTORY ${ogg_fetch_dir} RESULT_VARIABLE ogg_fetch_result
    OUTPUT_QUIET ERROR_VARIABLE ogg_fetch_errors)
  if(NOT ogg_fetch_result EQUAL 0 OR NOT EXISTS ${FLACDEC_LIBOGG_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "apt-get source libogg=${FLACDEC_LIBOGG_VERSION} failed; run scripts/bootstrap.sh first\n${ogg_fetch_errors}")
  endif()
endif()

set(FLACDEC_LIBOGG_DIR ${CMAKE_BINARY_DIR}/libogg)
ExternalProject_Add(libogg_static
  SOURCE_DIR ${FLACDEC_LIBOGG_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/libogg-build
  INSTALL_DIR ${FLACDEC_LIBOGG_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DBUILD_SHARED_LIBS=OFF
    -DBUILD_TESTING=OFF
    -DINSTALL_DOCS=OFF
    -DINSTALL_PKG_CONFIG_MODULE=OFF
    -DINSTALL_CMAKE_PACKAGE_MODULE=OFF
    ${libogg_c_compiler}
    "-DCMAKE_C_FLAGS=${libogg_c_flags}"
  BUILD_BYPRODUCTS ${FLACDEC_LIBOGG_DIR}/lib/libogg.a
  UPDATE_COMMAND ""
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
