// Windows' conversion of one 16-bit unit to code page 1252 without flags:
// the page's own characters, and for many others the "best fit" byte that
// Windows substitutes (U+0141 Ł becomes 'L', U+221E ∞ becomes '8').
#ifndef FLACDEC_PLATFORM_BEST_FIT_1252_H
#define FLACDEC_PLATFORM_BEST_FIT_1252_H

// The byte for the unit, or -1 when Windows has none and writes the default
// character instead. Surrogates are units of their own here, as in Windows'
// conversion to a single-byte page.
int best_fit_1252_byte(char16_t unit);

#endif
