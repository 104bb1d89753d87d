// Zero-filling block allocators shared by every server subsystem.
//
// Local and global blocks hold at most 65535 bytes; huge blocks any size. A request for 0 bytes, or one made while
// the test hook is failing allocations, returns null. The local and global
// heaps are the same host heap here; they stay separate calls so that callers
// say which kind of block they mean (datagram buffers, export records and the
// inode tree's blocks are global, everything else local).
#pragma once

#include <cstdint>

void* local_alloc(uint16_t size);
// Releases a local_alloc block. A null pointer releases nothing and writes
// "\nfree: null pointer" to the trace log.
void local_free(void* block);

void* global_alloc(uint16_t size);
void global_free(void* block);
// Resizes a global block to size bytes, keeping its contents; bytes beyond the
// old size are zero. Returns the (possibly moved) block, or null with the old
// block untouched when memory runs out or size is 0.
void* global_realloc(void* block, uint16_t size);

// Blocks of any size, for what grows with a directory (its entry list and
// the index beside it): zero-filled, counted and failed by the test hook as
// the blocks above, released with huge_free.
void* huge_alloc(uint32_t size);
// Resizes a huge block as global_realloc does (null: a new block).
void* huge_realloc(void* block, uint32_t size);
void huge_free(void* block);

// Test hook: after `skip` more successful allocations, the next `count`
// allocations fail (count 0xFFFFFFFF: every one from then on).
void memory_fail_allocations(uint32_t skip, uint32_t count);
// Ends any failure set by memory_fail_allocations.
void memory_fail_none();

// Blocks handed out and not yet released, of both heaps, for leak checks.
uint32_t memory_blocks_in_use();
// Allocations attempted since start, failed ones included.
uint32_t memory_allocations_attempted();
