#include "codec/row_kernels.h"

#if !defined(_WIN32)
#include <cpuid.h>
#endif

namespace {

// The build in force; -1 until the first row asks.
int32_t activeKernels = -1;

bool ProcessorHasSse2()
{
#if defined(_WIN32)
    return true;
#else
    unsigned int eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
#endif
}

}  // namespace

RowKernels ActiveRowKernels()
{
    int32_t kernels = __atomic_load_n(&activeKernels, __ATOMIC_RELAXED);
    if (kernels < 0) {
        // cpuid is slow (a hypervisor may trap it): asked once, the answer kept.
        kernels = ProcessorHasSse2() ? ROW_KERNELS_SSE2 : ROW_KERNELS_PLAIN;
        __atomic_store_n(&activeKernels, kernels, __ATOMIC_RELAXED);
    }
    return static_cast<RowKernels>(kernels);
}

RowKernels SelectRowKernels(RowKernels kernels)
{
    if (kernels == ROW_KERNELS_SSE2 && !ProcessorHasSse2()) {
        kernels = ROW_KERNELS_PLAIN;
    }
    __atomic_store_n(&activeKernels, static_cast<int32_t>(kernels), __ATOMIC_RELAXED);
    return kernels;
}
