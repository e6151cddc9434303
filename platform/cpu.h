#pragma once
// Which vector instructions of the processor the fast paths may use, asked
// once at run time (the program is built for the plain instruction set).
// Every fast path stands beside a plain one that gives the same bytes; the
// plain one is the reference and runs on every other processor. Tests turn
// the fast paths off to compare the two.
#if defined(__x86_64__) || defined(__i386__)
#define HOLVANDRIK_X86 1
#endif

// The SSE4.1 paths (<immintrin.h>) build for x86, where they are chosen at
// run time, and for WebAssembly built with SIMD (-msimd128 -msse4.1), where
// the compiler turns the same intrinsics into WebAssembly SIMD and every
// engine that loads the module runs them. HOLVANDRIK_SSE41_TARGET goes on
// each function that uses them.
#if defined(HOLVANDRIK_X86)
#define HOLVANDRIK_SSE41 1
#define HOLVANDRIK_SSE41_TARGET __attribute__((target("sse4.1")))
#elif defined(__wasm_simd128__) && defined(__SSE4_1__)
#define HOLVANDRIK_SSE41 1
#define HOLVANDRIK_SSE41_TARGET
#endif

// False: every caller takes its plain path.
inline bool& cpuFastPathsAllowed() {
    static bool allowed = true;
    return allowed;
}

// The instruction-set levels of the fast paths, lowest first. A caller takes
// no path above the cap; tests lower it to run each level in turn.
enum class CpuLevel { Plain, Sse41, Avx2, Avx512Vbmi, Avx512Vbmi2 };
inline CpuLevel& cpuLevelCap() {
    static CpuLevel cap = CpuLevel::Avx512Vbmi2;
    return cap;
}
inline bool cpuLevelAllowed(CpuLevel level) { return cpuFastPathsAllowed() && cpuLevelCap() >= level; }

inline bool cpuHasSse41() {
#if defined(HOLVANDRIK_X86)
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has && cpuLevelAllowed(CpuLevel::Sse41);
#elif defined(HOLVANDRIK_SSE41)
    return cpuLevelAllowed(CpuLevel::Sse41);
#else
    return false;
#endif
}

inline bool cpuHasAvx2() {
#ifdef HOLVANDRIK_X86
    static const bool has = __builtin_cpu_supports("avx2");
    return has && cpuLevelAllowed(CpuLevel::Avx2);
#else
    return false;
#endif
}

// AVX-512 with byte permutes across a whole register (VBMI) and the byte,
// word and 256-bit forms (BW, VL).
#ifdef HOLVANDRIK_X86
inline bool processorHasAvx512Vbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return has;
}
#endif
inline bool cpuHasAvx512Vbmi() {
#ifdef HOLVANDRIK_X86
    return processorHasAvx512Vbmi() && cpuLevelAllowed(CpuLevel::Avx512Vbmi);
#else
    return false;
#endif
}

// AVX-512 with the byte permutes and compresses (VBMI, VBMI2) and BMI2's
// bit deposit.
inline bool cpuHasAvx512Vbmi2() {
#ifdef HOLVANDRIK_X86
    static const bool has = processorHasAvx512Vbmi() && __builtin_cpu_supports("avx512vbmi2") &&
                            __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return has && cpuLevelAllowed(CpuLevel::Avx512Vbmi2);
#else
    return false;
#endif
}
