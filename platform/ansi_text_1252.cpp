// The stand-in for WideCharToMultiByte outside Windows; see ansi_text.h.
#include "platform/ansi_text.h"
#include "platform/code_page_1252.h"

namespace {

constexpr UINT kCodePage1252 = 1252;

// The byte for one character, or -1 when the code page has none.
int byte_for(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        return unit;
    }
    for (int b = 0x80; b <= 0x9F; ++b) {
        const char16_t c = code_page_1252_char(static_cast<std::uint8_t>(b));
        if (c != 0 && c == unit) {
            return b;
        }
    }
    return -1;
}

}  // namespace

extern "C" int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const WCHAR* lpWideCharStr,
                                   int cchWideChar, char* lpMultiByteStr, int cbMultiByte,
                                   const char* lpDefaultChar, BOOL* lpUsedDefaultChar) {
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
        return units;
    }
    const char replacement = lpDefaultChar != nullptr ? *lpDefaultChar : '?';
    bool used_default = false;
    int written = 0;
    for (int i = 0; i < units; ++i) {
        if (written == cbMultiByte) {
            return 0;
        }
        const int b = byte_for(lpWideCharStr[i]);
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
