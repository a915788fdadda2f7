#pragma once
// What the processor offers beyond the instructions the add-on is built for,
// asked once. The passes keep a way for either answer.

#if defined(__x86_64__) || defined(__i386__)
// True when AVX2 instructions may run. Safe to call during static
// initialisation, before the runtime's own start-up has asked the processor.
inline bool HasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif
