// The block allocators: a small header in front of each block records its size
// so that global_realloc can keep contents and zero the new tail. A huge
// block of 64 KB or more is a mapping of its own: its pages come zero-filled
// and are resident only once used, it grows by remapping (never copied), and
// its memory goes back to the system when it is released, so a directory's
// blocks cost what they hold.
#include "common/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/trace.hpp"

namespace {

struct block_header {
  uint32_t size;
  uint32_t magic;
  uint64_t mapped;  // bytes of the block's own mapping, 0 for a heap block; keeps the block 16-byte aligned
};
constexpr uint32_t kMagic = 0x48564D42;  // "HVMB"
constexpr uint32_t kMappedFrom = 65536;

uint32_t fail_skip = 0;
uint32_t fail_count = 0;
uint32_t blocks_in_use = 0;
uint32_t attempted = 0;

// One allocation attempt as the test hook sees it: true when it must fail.
bool hook_fails() {
  ++attempted;
  if (fail_count == 0) return false;
  if (fail_skip > 0) {
    --fail_skip;
    return false;
  }
  if (fail_count != 0xFFFFFFFFu) --fail_count;
  return true;
}

constexpr uint32_t kLargest = 0xFFFFFFFFu - sizeof(block_header);

uint64_t mapping_bytes(uint32_t size) {
  uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return (sizeof(block_header) + uint64_t{size} + page - 1) / page * page;
}

block_header* map_block(uint32_t size) {
  uint64_t bytes = mapping_bytes(size);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* h = static_cast<block_header*>(p);
  h->mapped = bytes;
  return h;
}

void* allocate(uint32_t size, bool huge = false) {
  if (size == 0 || size > kLargest || hook_fails()) return nullptr;
  block_header* h = huge && size >= kMappedFrom
                        ? map_block(size)
                        : static_cast<block_header*>(std::calloc(1, sizeof(block_header) + size));
  if (h == nullptr) return nullptr;
  h->size = size;
  h->magic = kMagic;
  ++blocks_in_use;
  return h + 1;
}

void release(void* block) {
  auto* h = static_cast<block_header*>(block) - 1;
  h->magic = 0;
  --blocks_in_use;
  if (h->mapped != 0) {
    ::munmap(h, h->mapped);
  } else {
    std::free(h);
  }
}

void* reallocate(void* block, uint32_t size, bool huge = false) {
  if (block == nullptr) return allocate(size, huge);
  if (size == 0 || size > kLargest || hook_fails()) return nullptr;
  auto* old = static_cast<block_header*>(block) - 1;
  uint32_t old_size = old->size;
  block_header* h = nullptr;
  uint64_t zero_to = size;  // the tail to zero ends here
  if (old->mapped != 0) {
    zero_to = old->mapped - sizeof(block_header);
    uint64_t bytes = mapping_bytes(size);
    void* p = ::mremap(old, old->mapped, bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return nullptr;
    h = static_cast<block_header*>(p);
    h->mapped = bytes;
  } else if (huge && size >= kMappedFrom) {
    h = map_block(size);
    if (h == nullptr) return nullptr;
    std::memcpy(h + 1, old + 1, old_size < size ? old_size : size);
    std::free(old);
    zero_to = 0;
  } else {
    h = static_cast<block_header*>(std::realloc(old, sizeof(block_header) + size));
    if (h == nullptr) return nullptr;
  }
  // A mapping's new pages are zero already; the rest of its last old page,
  // and a heap block's tail, are not.
  if (zero_to > size) zero_to = size;
  if (zero_to > old_size) std::memset(reinterpret_cast<char*>(h + 1) + old_size, 0, zero_to - old_size);
  h->size = size;
  return h + 1;
}

}  // namespace

void* local_alloc(uint16_t size) { return allocate(size); }

void local_free(void* block) {
  if (block == nullptr) {
    trace_printf("\nfree: null pointer");
    return;
  }
  release(block);
}

void* global_alloc(uint16_t size) { return allocate(size); }

void global_free(void* block) {
  if (block != nullptr) release(block);
}

void* global_realloc(void* block, uint16_t size) { return reallocate(block, size); }

void* huge_alloc(uint32_t size) { return allocate(size, true); }
void* huge_realloc(void* block, uint32_t size) { return reallocate(block, size, true); }
void huge_free(void* block) {
  if (block != nullptr) release(block);
}

void memory_fail_allocations(uint32_t skip, uint32_t count) {
  fail_skip = skip;
  fail_count = count;
}

void memory_fail_none() {
  fail_skip = 0;
  fail_count = 0;
}

uint32_t memory_blocks_in_use() { return blocks_in_use; }
uint32_t memory_allocations_attempted() { return attempted; }
