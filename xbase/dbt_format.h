// DBT memo file layout: 512-byte blocks; block 0 is the header holding the
// next free block; a memo is its text followed by 0x1A 0x1A, starting at the
// beginning of its first block.  All integers little-endian.
#pragma once

#include <cstdint>

namespace xb::dbt {

constexpr uint32_t kBlockSize = 512;
constexpr uint32_t kHeaderSize = 512;  // block 0

constexpr uint32_t kNextFreeOff = 0;   // u32 block number
constexpr uint32_t kBlockSizeOff = 4;  // u32, written as 512; ignored when read
// Bytes 8..15 carry a writer's signature in some files; we write zeros and
// never look at them.

constexpr uint8_t kTerminator = 0x1A;
// Appended writes end a memo with two terminators; a rebuilt file with one.
constexpr uint32_t kWriteTerminators = 2;

// Blocks an appended memo of `len` bytes takes: room for the text and at
// least one terminator (the second may spill into the next block, which the
// next memo then overwrites).
constexpr uint32_t BlocksForWrite(uint64_t len) {
  return static_cast<uint32_t>((len + kBlockSize) / kBlockSize);
}
static_assert(BlocksForWrite(0) == 1 && BlocksForWrite(511) == 1 && BlocksForWrite(512) == 2);

// Shared-mode memo write lock.
constexpr uint64_t kLockOffset = 0;
constexpr uint64_t kLockLength = 1;

// Width of the block number in an M field: decimal, right-aligned.
constexpr uint32_t kFieldLen = 10;

}  // namespace xb::dbt
