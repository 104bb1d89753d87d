// The block allocators: a small header in front of each block records its size
// so that global_realloc can keep contents and zero the new tail.
#include "common/memory.hpp"

#include <cstdlib>
#include <cstring>

#include "shell/trace.hpp"

namespace {

struct block_header {
  uint32_t size;
  uint32_t magic;
  uint64_t pad;  // keeps the block 16-byte aligned
};
constexpr uint32_t kMagic = 0x48564D42;  // "HVMB"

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

void* allocate(uint32_t size) {
  if (size == 0 || size > kLargest || hook_fails()) return nullptr;
  auto* h = static_cast<block_header*>(std::calloc(1, sizeof(block_header) + size));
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
  std::free(h);
}

void* reallocate(void* block, uint32_t size) {
  if (block == nullptr) return allocate(size);
  if (size == 0 || size > kLargest || hook_fails()) return nullptr;
  auto* old = static_cast<block_header*>(block) - 1;
  uint32_t old_size = old->size;
  auto* h = static_cast<block_header*>(std::realloc(old, sizeof(block_header) + size));
  if (h == nullptr) return nullptr;
  if (size > old_size) std::memset(reinterpret_cast<char*>(h + 1) + old_size, 0, size - old_size);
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

void* huge_alloc(uint32_t size) { return allocate(size); }
void* huge_realloc(void* block, uint32_t size) { return reallocate(block, size); }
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
