# libFLAC and libFLAC++ as the target flacdec_libflac.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FLACXX REQUIRED IMPORTED_TARGET flac++)
  add_library(flacdec_libflac INTERFACE)
  target_link_libraries(flacdec_libflac INTERFACE PkgConfig::FLACXX)
  return()
endif()

# For Windows the libraries are built here, as static libraries, from
# Debian's source package of the very release the Linux build links, so both
# builds decode with the same code. The source is fetched once into the build
# tree; the bootstrap has made the package's source known to apt.
execute_process(
  COMMAND dpkg-query -W -f=\${source:Version} libflac-dev:i386
  OUTPUT_VARIABLE FLACDEC_LIBFLAC_VERSION RESULT_VARIABLE version_result)
if(NOT version_result EQUAL 0 OR FLACDEC_LIBFLAC_VERSION STREQUAL "")
  message(FATAL_ERROR "libflac-dev:i386 is not installed; run scripts/bootstrap.sh first")
endif()
string(REGEX REPLACE "^[0-9]+:" "" upstream "${FLACDEC_LIBFLAC_VERSION}")
string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")

set(fetch_dir ${CMAKE_BINARY_DIR}/libflac-source)
set(source_dir ${fetch_dir}/flac-${upstream})
if(NOT EXISTS ${source_dir}/CMakeLists.txt)
  file(REMOVE_RECURSE ${fetch_dir})
  file(MAKE_DIRECTORY ${fetch_dir})
  message(STATUS "Fetching the source of flac ${FLACDEC_LIBFLAC_VERSION}")
  execute_process(
    COMMAND apt-get source -qq flac=${FLACDEC_LIBFLAC_VERSION}
    WORKING_DIRECTORY ${fetch_dir} RESULT_VARIABLE fetch_result
    OUTPUT_QUIET ERROR_VARIABLE fetch_errors)
  if(NOT fetch_result EQUAL 0 OR NOT EXISTS ${source_dir}/CMakeLists.txt)
    message(FATAL_ERROR "apt-get source flac=${FLACDEC_LIBFLAC_VERSION} failed; run scripts/bootstrap.sh first\n${fetch_errors}")
  endif()
endif()

include(ExternalProject)
set(install_dir ${CMAKE_BINARY_DIR}/libflac)
# The decoding libraries alone: no Ogg, programs, examples, tests or
# documents, and no stack protector or fortify, which would need libssp's DLL.
ExternalProject_Add(libflac_windows
  SOURCE_DIR ${source_dir}
  BINARY_DIR ${CMAKE_BINARY_DIR}/libflac-build
  INSTALL_DIR ${install_dir}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DBUILD_SHARED_LIBS=OFF
    -DBUILD_CXXLIBS=ON
    -DBUILD_PROGRAMS=OFF
    -DBUILD_EXAMPLES=OFF
    -DBUILD_TESTING=OFF
    -DBUILD_DOCS=OFF
    -DINSTALL_MANPAGES=OFF
    -DWITH_OGG=OFF
    -DWITH_STACK_PROTECTOR=OFF
    -DWITH_FORTIFY_SOURCE=OFF
  BUILD_BYPRODUCTS ${install_dir}/lib/libFLAC++.a ${install_dir}/lib/libFLAC.a
  UPDATE_COMMAND ""
  USES_TERMINAL_BUILD OFF)

file(MAKE_DIRECTORY ${install_dir}/include)
add_library(flacdec_libflac INTERFACE)
target_include_directories(flacdec_libflac SYSTEM INTERFACE ${install_dir}/include)
target_compile_definitions(flacdec_libflac INTERFACE FLAC__NO_DLL)
target_link_libraries(flacdec_libflac INTERFACE ${install_dir}/lib/libFLAC++.a ${install_dir}/lib/libFLAC.a)
add_dependencies(flacdec_libflac libflac_windows)
