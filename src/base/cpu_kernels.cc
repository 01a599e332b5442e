/*
 * Picks the processor's best kernels at start-up and keeps the choice in use in one atomic.
 */
#include "base/cpu_kernels.h"

namespace tarnwick {
namespace {

#if defined(__x86_64__) || defined(__i386__)
Kernels detect_kernels() {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("popcnt");
  return avx2 ? Kernels::Avx2 : Kernels::Baseline;
}
#else
Kernels detect_kernels() {
  return Kernels::Baseline;
}
#endif

// The best kernels, found once.
const Kernels kBest = detect_kernels();

}  // namespace

namespace cpu_kernels_detail {
// Must stay below kBest, which is initialised first because it is defined first.
std::atomic<Kernels> active{kBest};
}  // namespace cpu_kernels_detail

Kernels best_kernels() {
  return kBest;
}

void use_kernels(Kernels kernels) {
  // The enumerators' order makes this a clamp: Avx2 becomes Baseline where that is the best.
  cpu_kernels_detail::active.store(kernels <= kBest ? kernels : kBest, std::memory_order_relaxed);
}

}  // namespace tarnwick
