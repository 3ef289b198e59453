# The plugin DLL's own toolchain: Debian's mingw-w64 cross compilers in their
# win32 thread model. The plugin starts no thread and takes no lock, and this
# model links no winpthread, whose imports (GetTickCount64 among them) would
# keep the DLL from loading on Windows XP. Only C crosses the DLL's boundary,
# so its C++ runtime never meets the posix one of the test programs.
include(${CMAKE_CURRENT_LIST_DIR}/i686-mingw.cmake)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
