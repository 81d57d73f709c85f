// Which copy of the coders' loops runs: the loops lean on counting leading
// zeros and on variable shifts. Plain x86-64 counts with BSR, which is slow
// on some processors; where the processor has LZCNT and BMI2 the same code is
// also compiled for them (ORVANE_RICE_FAST_BITS, a target attribute) and
// picked at run time. Both copies give the same bits.
//
// The encoder and the decoder each instantiate their loop in their own
// translation unit, beside the fast-bits copy of it; the check is shared.
//
// Internal to the library: never installed, never exported.
#ifndef ORVANE_DATA_INTERNAL_RICE_FAST_BITS_H
#define ORVANE_DATA_INTERNAL_RICE_FAST_BITS_H

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>

#define ORVANE_RICE_FAST_BITS __attribute__((target("lzcnt,bmi,bmi2")))

namespace Orvane::Data::Compression::internal::rice {

inline bool hasFastBitInstructions() noexcept
{
    static const bool present = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(0x80000001u, &a, &b, &c, &d) == 0 || (c & (1u << 5)) == 0) // LZCNT
            return false;
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
            return false;
        return (b & (1u << 3)) != 0 && (b & (1u << 8)) != 0; // BMI1, BMI2
    }();
    return present;
}

} // namespace Orvane::Data::Compression::internal::rice
#endif

#endif
