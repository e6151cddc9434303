#pragma once
// Which vector instructions of the processor the fast paths may use, asked
// once at run time (the program is built for the plain instruction set).
// Every fast path stands beside a plain one that gives the same bytes; the
// plain one is the reference and runs on every other processor. Tests turn
// the fast paths off to compare the two.
#if defined(__x86_64__) || defined(__i386__)
#define HOLVANDRIK_X86 1
#endif

// False: every caller takes its plain path.
inline bool& cpuFastPathsAllowed() {
    static bool allowed = true;
    return allowed;
}

// The instruction-set levels of the fast paths, lowest first. A caller takes
// no path above the cap; tests lower it to run each level in turn.
enum class CpuLevel { Plain, Sse41, Avx2, Avx512Vbmi };
inline CpuLevel& cpuLevelCap() {
    static CpuLevel cap = CpuLevel::Avx512Vbmi;
    return cap;
}
inline bool cpuLevelAllowed(CpuLevel level) { return cpuFastPathsAllowed() && cpuLevelCap() >= level; }

inline bool cpuHasSse41() {
#ifdef HOLVANDRIK_X86
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has && cpuLevelAllowed(CpuLevel::Sse41);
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
inline bool cpuHasAvx512Vbmi() {
#ifdef HOLVANDRIK_X86
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return has && cpuLevelAllowed(CpuLevel::Avx512Vbmi);
#else
    return false;
#endif
}
