#pragma once

#include <atomic>
#include <cstdint>

namespace tarnwick {

/// The instruction sets that hot loops (JSON strings, result escaping) are built for, in
/// order: Baseline is SSE2 (or portable code). The best one the processor has is chosen
/// once; tests may pick a lower one.
enum class Kernels : std::uint8_t { Baseline, Avx2 };

namespace cpu_kernels_detail {
// The kernels in use; Baseline until the best ones are found at start-up.
extern std::atomic<Kernels> active;
}  // namespace cpu_kernels_detail

/// The best kernels this processor runs.
[[nodiscard]] Kernels best_kernels();

/// The kernels in use: read once per call of a block loop, so inline.
[[nodiscard]] inline Kernels active_kernels() {
  return cpu_kernels_detail::active.load(std::memory_order_relaxed);
}

/// Uses `kernels`, or the best ones if the processor lacks them; for tests and fuzzing.
void use_kernels(Kernels kernels);

/// Uses the given kernels until the end of the scope, then the best ones.
class KernelsInUse {
 public:
  explicit KernelsInUse(Kernels kernels) { use_kernels(kernels); }
  ~KernelsInUse() { use_kernels(best_kernels()); }
  KernelsInUse(const KernelsInUse&) = delete;
  KernelsInUse& operator=(const KernelsInUse&) = delete;
};

}  // namespace tarnwick
