# libFLAC and libFLAC++ as the target flacdec_libflac.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FLACXX REQUIRED IMPORTED_TARGET flac++)
add_library(flacdec_libflac INTERFACE)
target_link_libraries(flacdec_libflac INTERFACE PkgConfig::FLACXX)
