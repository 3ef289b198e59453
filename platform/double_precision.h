// IEEE double arithmetic whatever the caller's x87 precision control.
//
// 32-bit x86 code does its floating point on the x87 unit, whose precision
// control belongs to the calling thread: at 64 bits (what the C runtimes of
// Linux and mingw-w64 leave) every intermediate keeps a 64-bit mantissa and
// is rounded twice, so durations, seek targets and timestamps would depend
// on the host process. SSE2 would fix that at build time, but the plugin
// must also run on processors without it (the Pentium III and Athlon XP of
// Windows XP machines), so the time arithmetic sets the precision control
// to 53 bits and round-to-nearest for its own duration and gives the
// caller's control word back unchanged.
//
// Some hosts unmask x87 exceptions (Delphi and C++Builder runtimes run with
// 0x1332: invalid operation, zero divide and overflow unmasked), which would
// make any such step a fault inside the plugin. The scope masks every
// exception, and clears the exception flags (fnclex, which also drops any the
// caller had raised before) before the caller's word comes back: a flag left
// set under an unmasked word would fault at the host's next floating-point
// instruction.
//
// The x87 control word is only loaded and stored; the compiler may still
// keep values in registers across those instructions, so the arithmetic
// pins its inputs after the switch (and its integer conversions, which the
// precision control does not round) and its result before the way back.
#ifndef FLACDEC_PLATFORM_DOUBLE_PRECISION_H
#define FLACDEC_PLATFORM_DOUBLE_PRECISION_H

#include <cstdint>

#if defined(__i386__) && !defined(__SSE2_MATH__)
#define FLACDEC_X87_MATH 1
#else
#define FLACDEC_X87_MATH 0
#endif

// The calling thread's x87 control word; 0x037F where there is no x87 math.
inline std::uint16_t x87_control_word() {
#if FLACDEC_X87_MATH
    std::uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
#else
    return 0x037F;
#endif
}

inline void set_x87_control_word(std::uint16_t word) {
#if FLACDEC_X87_MATH
    __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
#else
    (void)word;
#endif
}

// The calling thread's x87 status word; 0 where there is no x87 math. Bits
// 0-5 are the exception flags, bit 7 says one of them is unmasked.
inline std::uint16_t x87_status_word() {
#if FLACDEC_X87_MATH
    std::uint16_t word;
    __asm__ __volatile__("fnstsw %0" : "=m"(word));
    return word;
#else
    return 0;
#endif
}

inline void clear_x87_exceptions() {
#if FLACDEC_X87_MATH
    __asm__ __volatile__("fnclex" : : : "memory");
#endif
}

class DoublePrecisionScope {
public:
    DoublePrecisionScope() : saved_(x87_control_word()) {
        // Exception masks (bits 0-5) all set; precision control (bits 8-9)
        // 10: 53 bits; rounding control (bits 10-11) 00: to nearest.
        set_x87_control_word(static_cast<std::uint16_t>((saved_ & ~0x0F3Fu) | 0x023Fu));
    }
    ~DoublePrecisionScope() {
        clear_x87_exceptions();
        set_x87_control_word(saved_);
    }
    DoublePrecisionScope(const DoublePrecisionScope&) = delete;
    DoublePrecisionScope& operator=(const DoublePrecisionScope&) = delete;

    // Makes value live in memory at this point: computed before, read after.
    // A double stored to memory is rounded to 53 bits.
    template <typename T>
    static void pin(T& value) {
        __asm__ __volatile__("" : "+m"(value));
    }

private:
    std::uint16_t saved_;
};

// formula(inputs...) inside a DoublePrecisionScope, its inputs pinned after
// the switch and its result before the way back. Formulas end in integers
// where they can, so that no conversion (which may be inexact or invalid)
// is left for after the scope.
template <typename Formula, typename... Inputs>
auto in_double_precision(Formula formula, Inputs... inputs) {
    DoublePrecisionScope scope;
    (DoublePrecisionScope::pin(inputs), ...);
    auto result = formula(inputs...);
    DoublePrecisionScope::pin(result);
    return result;
}

// An integer as the nearest double, rounded once: the x87 loads integers
// exactly, whatever the precision control, so the value goes through memory.
template <typename Integer>
double as_double(Integer value) {
    double d = static_cast<double>(value);
    DoublePrecisionScope::pin(d);
    return d;
}

#endif
