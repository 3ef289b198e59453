# libogg as a static library, for the builds that compile libFLAC
# themselves (Windows and fuzz; included from libflac.cmake): from Debian's
# libogg source package of the version installed for the Linux build, the
# way libFLAC is, so that libFLAC's Ogg decoding runs on the same code in
# every build. Sets FLACDEC_LIBOGG_VERSION (Debian's, with its revision),
# FLACDEC_LIBOGG_SOURCE_DIR and FLACDEC_LIBOGG_DIR (the installed library
# and headers); the target libogg_static builds it with the C flags in
# libogg_c_flags.
flacdec_debian_release(libogg-dev FLACDEC_LIBOGG_VERSION ogg_upstream ogg_release)
flacdec_check_libogg_version(${ogg_release})

set(FLACDEC_LIBOGG_FETCH_DIR ${CMAKE_BINARY_DIR}/libogg-source CACHE PATH
  "Where the libogg source package is unpacked; builds may share it")
set(FLACDEC_LIBOGG_SOURCE_DIR ${FLACDEC_LIBOGG_FETCH_DIR}/libogg-${ogg_upstream})
flacdec_fetch_debian_source(libogg ${FLACDEC_LIBOGG_VERSION} ${FLACDEC_LIBOGG_FETCH_DIR} ${FLACDEC_LIBOGG_SOURCE_DIR})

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
