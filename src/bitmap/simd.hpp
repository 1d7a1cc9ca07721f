#pragma once
// Whether the processor runs the AVX2 versions of the pixel loops.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MARROWLUME_X86 1
#endif

namespace bitmap::detail {

inline bool processorHasAVX2() {
#ifdef MARROWLUME_X86
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace bitmap::detail
