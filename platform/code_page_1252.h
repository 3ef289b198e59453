// The Windows-1252 code page: the character each byte stands for.
#ifndef FLACDEC_PLATFORM_CODE_PAGE_1252_H
#define FLACDEC_PLATFORM_CODE_PAGE_1252_H

#include <cstdint>

// The character of the byte, or 0 for the five bytes the page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D). Byte 0 is character 0.
char16_t code_page_1252_char(std::uint8_t byte);

#endif
