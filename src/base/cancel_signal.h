#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace tarnwick {

/// Tells a call running on another thread that it is cancelled: the call polls cancelled(),
/// and while it waits on I/O it may hold a waker that cancel() runs to end that wait (close
/// its connection, say). Safe to use from two threads.
class CancelSignal {
 public:
  /// Marks the call cancelled and runs its waker, if it holds one.
  void cancel() {
    const std::lock_guard lock(mutex_);
    cancelled_.store(true, std::memory_order_release);
    if (waker_) waker_();
  }

  [[nodiscard]] bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  /// Makes the signal new again for the next call; no call may be using it.
  void reset() {
    const std::lock_guard lock(mutex_);
    cancelled_.store(false, std::memory_order_relaxed);
    waker_ = nullptr;
  }

  /// Runs `waker` on cancel() until the returned guard ends; at once when already cancelled.
  /// The waker must not block.
  class Waking {
   public:
    Waking(CancelSignal* signal, std::function<void()> waker) : signal_(signal) {
      if (signal_ == nullptr) return;
      const std::lock_guard lock(signal_->mutex_);
      signal_->waker_ = std::move(waker);
      if (signal_->cancelled()) signal_->waker_();
    }
    ~Waking() {
      if (signal_ == nullptr) return;
      const std::lock_guard lock(signal_->mutex_);
      signal_->waker_ = nullptr;
    }
    Waking(const Waking&) = delete;
    Waking& operator=(const Waking&) = delete;

   private:
    CancelSignal* signal_;
  };

 private:
  std::mutex mutex_;
  std::atomic<bool> cancelled_{false};
  std::function<void()> waker_;
};

}  // namespace tarnwick
