// Conversion of 16-bit text to the system's ANSI code page.
//
// On Windows this is the system's WideCharToMultiByte. Elsewhere the project
// supplies a function of the same signature and meaning whose ANSI code page
// is Windows-1252, the one Western Windows locales use. Like Windows without
// flags it writes the page's own characters, the best-fit byte for many
// others (U+0141 Ł as 'L'), and the default character for the rest.
#ifndef FLACDEC_PLATFORM_ANSI_TEXT_H
#define FLACDEC_PLATFORM_ANSI_TEXT_H

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#else

#include <cstdint>

typedef char16_t WCHAR;
typedef unsigned int UINT;
typedef std::uint32_t DWORD;
typedef int BOOL;

#define CP_ACP 0u

extern "C" {

// Converts cchWideChar units (-1: up to and including the terminating 0) into
// at most cbMultiByte bytes at lpMultiByteStr. With cbMultiByte 0 it only
// returns the bytes needed. Returns the bytes written, or 0 on failure: an
// unknown code page, a bad argument, or a destination too small (which then
// holds as much as fitted). lpDefaultChar replaces unmappable characters
// (default '?'); *lpUsedDefaultChar tells whether that happened.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const WCHAR* lpWideCharStr, int cchWideChar,
                        char* lpMultiByteStr, int cbMultiByte, const char* lpDefaultChar,
                        BOOL* lpUsedDefaultChar);
}

#endif

#endif
