// The stand-in for WideCharToMultiByte outside Windows; see ansi_text.h.
#include "platform/ansi_text.h"
#include "platform/best_fit_1252.h"

namespace {

constexpr UINT kCodePage1252 = 1252;

}  // namespace

extern "C" int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const WCHAR* lpWideCharStr,
                                   int cchWideChar, char* lpMultiByteStr, int cbMultiByte,
                                   const char* lpDefaultChar, BOOL* lpUsedDefaultChar) {
    // CP_ACP and 1252 name the same page here. A count of 0 or below -1 fails, and no output is
    // touched.
    if ((CodePage != CP_ACP && CodePage != kCodePage1252) || dwFlags != 0 ||
        lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
        return 0;
    }
    int units = cchWideChar;
    if (units == -1) {
        units = 0;
        while (lpWideCharStr[units] != 0) {
            ++units;
        }
        ++units;  // the terminator is converted too
    }
    // One byte per character in this code page.
    if (cbMultiByte == 0) {
        // The size query ends before the conversion, so *lpUsedDefaultChar keeps its old value.
        return units;
    }
    const char replacement = lpDefaultChar != nullptr ? *lpDefaultChar : '?';
    bool used_default = false;
    int written = 0;
    for (int i = 0; i < units; ++i) {
        // Testing before each store keeps the bytes that fitted: three units into two bytes store
        // two, then return 0 without setting *lpUsedDefaultChar. An exact fit ends the loop first
        // and succeeds.
        if (written == cbMultiByte) {
            return 0;
        }
        // The result stays an int until tested, because -1 means no byte while 0 is the
        // terminator's valid byte.
        const int b = best_fit_1252_byte(lpWideCharStr[i]);
        if (b < 0) {
            used_default = true;
            lpMultiByteStr[written++] = replacement;
        } else {
            lpMultiByteStr[written++] = static_cast<char>(b);
        }
    }
    if (lpUsedDefaultChar != nullptr) {
        *lpUsedDefaultChar = used_default ? 1 : 0;
    }
    return written;
}
