// DBF table layout: a 32-byte header, 32-byte field descriptors ended by
// 0x0D 0x00, fixed-length records, and the byte-range lock offsets other
// xBase programs use on the same file.  All integers little-endian.
#pragma once

#include <cstdint>

namespace xb::dbf {

constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kDescriptorSize = 32;

// Header fields (byte offsets).
constexpr uint32_t kVersionOff = 0;
constexpr uint32_t kYearOff = 1;  // year - 1900 when written by us
constexpr uint32_t kMonthOff = 2;
constexpr uint32_t kDayOff = 3;
constexpr uint32_t kRecCountOff = 4;      // u32, not trusted on open
constexpr uint32_t kHeaderLenOff = 8;     // u16, offset of record 1
constexpr uint32_t kRecordLenOff = 10;    // u16, deletion flag included
// The part of the header an append rewrites: version, date and count.
constexpr uint32_t kAppendHeaderSize = 32;

// Version bytes we write, and every one we open.
constexpr uint8_t kVersionPlain = 0x03;
constexpr uint8_t kVersionMemo = 0x83;
// Same as the two above with a code-page mark, written by another product.
constexpr uint8_t kVersionPlainMarked = 0x07;
constexpr uint8_t kVersionMemoMarked = 0x87;
constexpr bool IsAcceptedVersion(uint8_t v) {
  return v == kVersionPlain || v == kVersionMemo || v == kVersionPlainMarked ||
         v == kVersionMemoMarked;
}

// Field descriptor fields (byte offsets within the descriptor).
constexpr uint32_t kFieldNameOff = 0;
constexpr uint32_t kFieldNameSize = 11;  // NUL padded; byte 10 always NUL
constexpr uint32_t kFieldNameMax = 10;
constexpr uint32_t kFieldTypeOff = 11;
constexpr uint32_t kFieldLenOff = 16;
constexpr uint32_t kFieldDecOff = 17;  // high byte of the length for C fields

constexpr uint8_t kHeaderTerminator = 0x0D;
constexpr uint8_t kHeaderPad = 0x00;  // written after the terminator, counted
constexpr uint8_t kEofMark = 0x1A;

constexpr uint8_t kActive = 0x20;
constexpr uint8_t kDeleted = 0x2A;  // only this byte means deleted

// Header length of a table we create with n fields.
constexpr uint32_t HeaderLength(uint32_t n) { return kHeaderSize + kDescriptorSize * n + 2; }
// Header and record lengths are u16: the field count and the record width
// are bounded by them.
constexpr uint32_t kMaxFields = (0xFFFF - kHeaderSize - 2) / kDescriptorSize;
constexpr uint32_t kMaxRecordLen = 0xFFFF;

constexpr uint32_t kMaxNumericWidth = 20;  // N fields we create
constexpr uint32_t kDateLen = 8;
constexpr uint32_t kLogicalLen = 1;
constexpr uint32_t kMemoLen = 10;

// Byte-range locks of the shared scheme, far beyond any data: record n at
// kLockBase + n, the whole table at [kFileLockStart, +kFileLockLen), and the
// append/header byte at kLockBase, outside the file-lock range.
constexpr uint64_t kLockBase = 1000000000ull;
constexpr uint64_t kAppendLockOffset = kLockBase;
constexpr uint64_t kFileLockStart = kLockBase + 1;
constexpr uint64_t kFileLockLen = 1000000000ull;
constexpr uint32_t kMaxRecords = 999999999;  // record locks stay inside the file-lock range

}  // namespace xb::dbf
