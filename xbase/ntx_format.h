// NTX index file layout: 1024-byte pages, page 0 the header, every page
// address a byte offset.  All integers little-endian.
#pragma once

#include <cstdint>

namespace xb::ntx {

constexpr uint32_t kPageSize = 1024;

// Header page fields (byte offsets within page 0).
constexpr uint32_t kSignatureOff = 0;   // u16, see the signature bits below
constexpr uint32_t kVersionOff = 2;     // u16 update counter, +1 on every header rewrite
constexpr uint32_t kRootOff = 4;        // u32 byte offset of the root page
constexpr uint32_t kFreeOff = 8;        // u32 first free page, 0 = none
constexpr uint32_t kItemSizeOff = 12;   // u16 key length + 8
constexpr uint32_t kKeyLenOff = 14;     // u16 1..256
constexpr uint32_t kKeyDecOff = 16;     // u16 decimals of numeric keys
constexpr uint32_t kMaxItemsOff = 18;   // u16
constexpr uint32_t kHalfItemsOff = 20;  // u16 max / 2
constexpr uint32_t kKeyExprOff = 22;    // 256 bytes, NUL padded
constexpr uint32_t kUniqueOff = 278;    // u8
constexpr uint32_t kDescendOff = 280;   // u8
constexpr uint32_t kForExprOff = 282;   // 256 bytes, NUL padded
constexpr uint32_t kTagOff = 538;       // 12 bytes, at most 10 characters
constexpr uint32_t kCustomOff = 550;    // u8, always 0 here
constexpr uint32_t kExprSize = 256;
constexpr uint32_t kTagSize = 12;
constexpr uint32_t kTagMaxLen = 10;
// The part rewritten when only version, root and free list change.
constexpr uint32_t kShortHeaderSize = 12;

// Signature bits.
constexpr uint16_t kSigForClause = 0x0001;
constexpr uint16_t kSigBothSet = 0x0006;  // both always set by our writers
constexpr uint16_t kSigPartial = 0x0008;
constexpr uint16_t kSigExtendedLocks = 0x0010;
constexpr uint16_t kSigCustom = 0x0020;
constexpr uint16_t kSigChangeOnly = 0x0040;
constexpr uint16_t kSigTemplate = 0x0080;
constexpr uint16_t kSigSortRecno = 0x0100;
constexpr uint16_t kSigLargeFile = 0x0200;
constexpr uint16_t kSigMultiKey = 0x0400;
constexpr uint16_t kSigMultiOrder = 0x8000;
constexpr uint16_t kSigKnownBits = 0x87FF;
constexpr uint16_t kSigOldStyle = 0x0003;  // accepted as is
constexpr uint16_t kSigPlain = 0x0006;
constexpr uint16_t kSigWithFor = 0x0007;

constexpr uint32_t kMaxKeyLen = 256;
constexpr uint32_t kItemHeader = 8;  // child offset u32 + record number u32

// Page layout: u16 key count, then max+1 u16 slot offsets, then max+1 item
// slots of (child u32, recno u32, key bytes).  Slot max carries only the
// right-most child pointer.
constexpr uint32_t kCountOff = 0;
constexpr uint32_t kSlotTableOff = 2;

constexpr uint32_t ItemSize(uint32_t key_len) { return key_len + kItemHeader; }

constexpr uint32_t MaxItems(uint32_t key_len) {
  uint32_t m = (kPageSize - 2) / (key_len + 10) - 1;
  if (m > 2 && (m & 1) != 0) --m;
  return m;
}

constexpr uint32_t HalfItems(uint32_t key_len) { return MaxItems(key_len) / 2; }

// Offset within the page of item slot i on a freshly initialised page.
constexpr uint32_t FirstSlotOff(uint32_t max_items) { return 2 * (max_items + 2); }

static_assert(MaxItems(1) == 90 && MaxItems(5) == 66 && MaxItems(8) == 54);
static_assert(MaxItems(21) == 30 && MaxItems(23) == 28 && MaxItems(40) == 18);
static_assert(FirstSlotOff(MaxItems(23)) == 60 && FirstSlotOff(MaxItems(1)) == 184);

// Shared-mode index lock: one byte far beyond any data.
constexpr uint64_t kLockOffset = 1000000000ull;
constexpr uint64_t kLockLength = 1;

// Deeper trees than this are taken as a loop in a damaged file.
constexpr int kMaxDepth = 64;

}  // namespace xb::ntx
