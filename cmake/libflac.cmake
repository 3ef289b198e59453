# libFLAC and libFLAC++ as the target flacdec_libflac, of the release the
# decoder was made for.
include(${CMAKE_CURRENT_LIST_DIR}/libflac_version.cmake)
if(NOT WIN32 AND NOT FLACDEC_FUZZ AND NOT FLACDEC_LIBFLAC_AS_DLL)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FLACXX REQUIRED IMPORTED_TARGET flac++)
  flacdec_check_libflac_version(${FLACXX_VERSION})
  # Debian's libFLAC decodes Ogg with Debian's libogg, which it links.
  pkg_check_modules(OGG REQUIRED ogg)
  flacdec_check_libogg_version(${OGG_VERSION})
  add_library(flacdec_libflac INTERFACE)
  target_link_libraries(flacdec_libflac INTERFACE PkgConfig::FLACXX)
  return()
endif()

# For Windows, for the fuzz build, and for the benchmark's copy of the DLL's
# libFLAC on Linux (FLACDEC_LIBFLAC_AS_DLL), the libraries are built here, as
# static libraries, from Debian's source package of the very release the
# Linux build links, so every build decodes with the same code. The fuzz
# build instruments them as it does the plugin, so the fuzzer also follows
# libFLAC's own branches. The source is fetched once into the build tree
# (debian_source.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/debian_source.cmake)
flacdec_debian_release(libflac-dev FLACDEC_LIBFLAC_VERSION upstream release)
flacdec_check_libflac_version(${release})

set(FLACDEC_LIBFLAC_FETCH_DIR ${CMAKE_BINARY_DIR}/libflac-source CACHE PATH
  "Where the flac source package is unpacked; builds may share it")
set(FLACDEC_LIBFLAC_SOURCE_DIR ${FLACDEC_LIBFLAC_FETCH_DIR}/flac-${upstream})
flacdec_fetch_debian_source(flac ${FLACDEC_LIBFLAC_VERSION} ${FLACDEC_LIBFLAC_FETCH_DIR} ${FLACDEC_LIBFLAC_SOURCE_DIR})

include(ExternalProject)
set(install_dir ${CMAKE_BINARY_DIR}/libflac)
set(instrumented)

# The DLL's libFLAC is optimised with the flags that decoded fastest while the
# DLL stays P6 (no MMX or SSE), non-PIC, generically tuned and without libssp.
# Measured with the benchmark's decode loop over this libFLAC built for -m32
# Linux (./run bench --libflac): CPU time of 10-minute files, the builds run
# by turns, each over x86-64 Debian libFLAC's, medians of 5 rounds (the
# rounds' lowest and highest mostly within 0.07 of them):
#   libFLAC                            16-bit -5  16-bit -8  24/96  6 ch  8-bit  32-bit
#   -O2 -funroll-loops (taken)            1.04       1.10     1.21   1.04  1.03   1.26
#   -O3 (CMake's Release, before)         1.12       1.18     1.37   1.16  1.05   1.45
#   -O2                                   1.10       1.13     1.27   1.14  1.08   1.31
#   taken, with -fpic                     1.16       1.21     1.41   1.19  1.08   1.56
#   taken, with -mtune=pentiumpro         1.09       1.15     1.36   1.15  1.04   1.44
#   taken, with -fstack-protector-strong  1.05       1.11     1.27   1.06  1.04   1.36
#   -O3 -msse2 -mfpmath=sse (not P6)      1.14       1.23     1.35   1.16  1.18   1.46
#   Debian's i386 libFLAC (PIC, shared)   1.16       1.20     1.32   1.15  1.11   1.42
# Every build decoded the same samples. The plugin's own code stays at -O2:
# -O2 -funroll-loops or -O3 in its place changed the CPU time of plghost's
# whole decode by less than 2 % (medians of 7 pairs), inside the pairs'
# spread. What is left on 24 and 32 bits is mostly the 64-bit LPC restore
# (FLAC__lpc_restore_signal_wide), one-operand imul and add/adc per tap. An
# exact x87 form of it (the products and their sums are integers below 2^51,
# exact in doubles; the shift a multiplication by a power of two and a store
# rounding down) decoded the same samples but 24/96 took 2.23 times as long
# as a plain loop and 1.99 times unrolled for each order; a third form that
# kept the last sample on the x87 stack, not yet exact, still took 1.52. Each
# sample waits on the one before through the x87 unit's longer latencies, so
# no form of it comes near; it is not taken.
# FLACDEC_LIBFLAC_DLL_OPTIMIZE is for measuring another choice.
set(FLACDEC_LIBFLAC_DLL_OPTIMIZE "-O2 -funroll-loops" CACHE STRING
  "Optimisation flags of the DLL's libFLAC, chosen by measurement (cmake/libflac.cmake)")
set(optimized
  "-DCMAKE_C_FLAGS_RELEASE=${FLACDEC_LIBFLAC_DLL_OPTIMIZE}"
  "-DCMAKE_CXX_FLAGS_RELEASE=${FLACDEC_LIBFLAC_DLL_OPTIMIZE}")
if(FLACDEC_FUZZ)
  # AddressSanitizer, not UBSan: on damaged frames libFLAC's own sample
  # arithmetic overflows signed integers (and wraps, as it expects), and its
  # comment search hands memchr an empty entry's null pointer with a length
  # of 0. Those are libFLAC's, harmless, and not the plugin's to mend.
  set(sanitize "-fsanitize=address")
  set(instrumented
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    "-DCMAKE_C_FLAGS=-m32 -fsanitize=fuzzer-no-link ${sanitize}"
    "-DCMAKE_CXX_FLAGS=-m32 -fsanitize=fuzzer-no-link ${sanitize}"
    "-DCMAKE_EXE_LINKER_FLAGS=-m32 ${sanitize}")
elseif(WIN32)
  # One section per function and object, so that the plugin's link keeps
  # only what it reaches and leaves out libFLAC's file and metadata-editing
  # calls. Without unwind tables too: the DWARF unwind records of i686
  # mingw-w64 name every function, and the PE linker keeps whatever they
  # name. Nothing throws through libFLAC: the plugin's callbacks never throw.
  set(sections "-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables")
  # libFLAC++ keeps its type information: its metadata classes use
  # dynamic_cast.
  set(cxx_flags "${sections} -fno-exceptions")
  set(c_flags "${sections}")
  if(FLACDEC_DLL)
    list(JOIN FLACDEC_PREFIX_MAPS " " maps)
    string(PREPEND maps "${FLACDEC_DLL_ARCH_FLAGS} ")
    string(APPEND c_flags " ${maps}")
    string(APPEND cxx_flags " ${maps} -fcheck-new")
  endif()
  set(instrumented
    "-DCMAKE_C_FLAGS=${c_flags}"
    "-DCMAKE_CXX_FLAGS=${cxx_flags}"
    ${optimized})
elseif(FLACDEC_LIBFLAC_AS_DLL)
  # The DLL's configuration for -m32 Linux, for the benchmark: the same source
  # and flags, non-PIC as the DLL is (Debian's compilers make position
  # independent code unless told not to), and outgoing arguments stored as
  # mingw-w64's compilers store them by default. The toolchain's own flags
  # (-m32) go first, as a value given here replaces them.
  set(dll_like "${CMAKE_C_FLAGS} -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pie -maccumulate-outgoing-args")
  set(instrumented
    "-DCMAKE_C_FLAGS=${dll_like}"
    "-DCMAKE_CXX_FLAGS=${dll_like} -fno-exceptions -fcheck-new"
    ${optimized})
endif()
# libogg first, built with libFLAC's C flags (the fuzz build's
# instrumentation, or the DLL's sections and prefix maps).
if(FLACDEC_FUZZ)
  set(libogg_c_compiler -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER})
  set(libogg_c_flags "-m32 -fsanitize=fuzzer-no-link ${sanitize}")
else()
  set(libogg_c_compiler)
  set(libogg_c_flags "${c_flags}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/libogg.cmake)

# The decoding libraries alone, with Ogg over that libogg: no programs,
# examples, tests or documents, and no stack protector or fortify, which
# would need libssp's DLL.
ExternalProject_Add(libflac_static
  SOURCE_DIR ${FLACDEC_LIBFLAC_SOURCE_DIR}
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
    -DWITH_OGG=ON
    -DOGG_INCLUDE_DIR=${FLACDEC_LIBOGG_DIR}/include
    -DOGG_LIBRARY=${FLACDEC_LIBOGG_DIR}/lib/libogg.a
    -DWITH_STACK_PROTECTOR=OFF
    -DWITH_FORTIFY_SOURCE=OFF
    ${instrumented}
  BUILD_BYPRODUCTS ${install_dir}/lib/libFLAC++.a ${install_dir}/lib/libFLAC.a
  DEPENDS libogg_static
  UPDATE_COMMAND ""
  # Its output goes to log files under libflac_static-prefix, shown on failure.
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

if(FLACDEC_DLL)
  # The plugin DLL reads through its callbacks and never opens a file, but
  # the PE linker keeps the import of every function that a linked object
  # names, reachable or not. So the decoder's file and FILE interfaces are
  # cut out of the libraries (libFLAC's and their libFLAC++ wrappers), and
  # with them the imports that open and stat files.
  set(file_interfaces
    -R .text$file_*_callback_ -R .text$*init*_FILE* -R .text$FLAC__stream_decoder_init_*file
    -R .text$_ZN4FLAC7Decoder4File4init* -R .text$_ZN4FLAC7Decoder4File8init_ogg*)
  ExternalProject_Add_Step(libflac_static without_file_interfaces
    COMMAND ${CMAKE_OBJCOPY} ${file_interfaces} --strip-unneeded <INSTALL_DIR>/lib/libFLAC.a
    COMMAND ${CMAKE_OBJCOPY} ${file_interfaces} --strip-unneeded <INSTALL_DIR>/lib/libFLAC++.a
    DEPENDEES install)
endif()

file(MAKE_DIRECTORY ${install_dir}/include)
add_library(flacdec_libflac INTERFACE)
target_include_directories(flacdec_libflac SYSTEM INTERFACE ${install_dir}/include)
target_compile_definitions(flacdec_libflac INTERFACE FLAC__NO_DLL)
target_link_libraries(flacdec_libflac INTERFACE ${install_dir}/lib/libFLAC++.a ${install_dir}/lib/libFLAC.a
  ${FLACDEC_LIBOGG_DIR}/lib/libogg.a)
if(NOT WIN32)
  target_link_libraries(flacdec_libflac INTERFACE m)
endif()
add_dependencies(flacdec_libflac libflac_static)
