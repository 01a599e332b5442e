#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarnwick {

/// Bump allocation for the blocks of one parsed document: strings, objects, arrays and
/// big integers of up to kMaxBlock bytes are carved from chunks of kChunkSize bytes,
/// aligned to their size, instead of one heap block each. Each chunk counts its live
/// blocks and is freed with the last one, so a value taken out of its document keeps
/// only the chunks it uses, and a document released whole frees them all.
class JsonArena {
 public:
  static constexpr std::size_t kChunkSize = std::size_t{64} << 10;
  /// Larger blocks are left to the heap.
  static constexpr std::size_t kMaxBlock = std::size_t{4} << 10;

  JsonArena() = default;
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;
  /// Gives up the arena's hold on its last chunk; the blocks handed out stay valid.
  ~JsonArena() { close_chunk(); }

  /// An 8-aligned block of `bytes` (at most kMaxBlock); std::bad_alloc when memory is out.
  [[nodiscard]] char* allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (static_cast<std::size_t>(end_ - next_) < bytes) [[unlikely]]
      open_chunk();
    char* block = next_;
    next_ += bytes;
    ++handed_out_;
    return block;
  }

  /// Releases one block that allocate returned; its chunk is freed with its last block.
  /// Blocks of one chunk may be released from different threads.
  static void release(char* block) noexcept;

 private:
  struct ChunkHeader {
    // Live blocks, plus kHold while the arena may still hand out blocks from the chunk.
    std::atomic<std::int64_t> count;
  };
  // Above any number of blocks a chunk can hold.
  static constexpr std::int64_t kHold = std::int64_t{1} << 40;
  static constexpr std::size_t kHeaderRoom = 16;
  static_assert(sizeof(ChunkHeader) <= kHeaderRoom);

  void open_chunk();
  void close_chunk() noexcept;
  static void release_count(ChunkHeader* chunk, std::int64_t n) noexcept;

  ChunkHeader* chunk_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  // Blocks handed out from the current chunk, counted there when it is closed.
  std::int64_t handed_out_ = 0;
};

}  // namespace tarnwick
