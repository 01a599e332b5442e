#include "json/json_arena.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace tarnwick {

namespace {

static_assert((JsonArena::kChunkSize & (JsonArena::kChunkSize - 1)) == 0);
static_assert(JsonArena::kMaxBlock <= JsonArena::kChunkSize / 2);

}  // namespace

// The chunk is counted as held until it is closed, so releases of its blocks while the
// parse goes on never bring the count to zero.
void JsonArena::open_chunk() {
  close_chunk();
  void* memory = ::operator new (kChunkSize, std::align_val_t{kChunkSize});
  // Values hold 48 bits of address, as every 64-bit system gives its processes.
  if ((reinterpret_cast<std::uintptr_t>(memory) >> 48) != 0) std::abort();
  chunk_ = new (memory) ChunkHeader{kHold};
  next_ = static_cast<char*>(memory) + kHeaderRoom;
  end_ = static_cast<char*>(memory) + kChunkSize;
}

void JsonArena::close_chunk() noexcept {
  if (chunk_ == nullptr) return;
  release_count(chunk_, kHold - handed_out_);
  chunk_ = nullptr;
  next_ = end_ = nullptr;
  handed_out_ = 0;
}

void JsonArena::release(char* block) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(block) & ~(kChunkSize - 1);
  release_count(reinterpret_cast<ChunkHeader*>(address), 1);
}

void JsonArena::release_count(ChunkHeader* chunk, std::int64_t n) noexcept {
  if (chunk->count.fetch_sub(n, std::memory_order_acq_rel) != n) return;
  chunk->~ChunkHeader();
  ::operator delete (static_cast<void*>(chunk), std::align_val_t{kChunkSize});
}

}  // namespace tarnwick
