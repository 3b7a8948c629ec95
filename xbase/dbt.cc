/*
 * Reads and writes a table's memo file: 512-byte blocks after a header block whose first word is
 * the next free block. DbtFile appends each memo at the next free block with two terminators and
 * then advances the header. In shared mode it does this under the file's memo lock; in exclusive
 * mode it caches the next free block. Read scans from a memo's block to its first terminator,
 * bounded by the next free block and the file's end. DbtRebuilder buffers a fresh file of memos
 * packed one after another with one terminator each, writing the real next free block only in
 * Finish; ParseMemoField and FormatMemoField convert between block numbers and a record's 10-byte
 * decimal field.
 */
#include "xbase/dbt.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "xbase/dbt_format.h"

namespace xb {

namespace {

// Packs the failure into an ErrorInfo under the memo subsystem, so callers get the file and
// operation along with the codes.
Status MemoError(GenCode gen, int sub_code, const std::string& what, const std::string& file,
                 const std::string& op) {
  ErrorInfo e;
  e.subsystem = "DBFDBT";
  e.gen_code = gen;
  e.sub_code = sub_code;
  e.description = what;
  e.filename = file;
  e.operation = op;
  return Status::Error(std::move(e));
}

// The memo file's header words and block links are 32-bit little-endian.
void PutMemoWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reassembles a little-endian word: bytes 06 00 00 00 give 6.
uint32_t MemoWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The block 0 image is all zeros except the next free word and the block size 512; new files pass
// 1, the first block after the header.
std::string EmptyHeader(uint32_t next_free) {
  std::string h(dbt::kHeaderSize, '\0');
  PutMemoWord(reinterpret_cast<uint8_t*>(h.data()) + dbt::kNextFreeOff, next_free);
  PutMemoWord(reinterpret_cast<uint8_t*>(h.data()) + dbt::kBlockSizeOff, dbt::kBlockSize);
  return h;
}

}  // namespace

Result<uint32_t> ParseMemoField(std::string_view field, const std::string& filename) {
  // An empty view or a leading NUL means no memo, whatever bytes follow.
  if (field.empty() || field[0] == '\0') return 0u;
  uint64_t block = 0;
  bool digits = false;
  for (char c : field) {
    // Only leading spaces are skipped; a space after a digit fails the digit test below, so "   5
    // " is damage.
    if (c == ' ' && !digits) continue;
    // Checking before the multiply keeps block inside 64 bits: ten nines reach 999999999 after
    // nine digits, above 429496729, and fail at the tenth.
    if (c < '0' || c > '9' || block > 0xFFFFFFFFull / 10)
      return MemoError(GenCode::kCorruption, sub::kCorruption, "Corruption detected: bad memo field",
                       filename, "read memo");
    digits = true;
    block = block * 10 + static_cast<uint64_t>(c - '0');
  }
  // Catches values that pass the pre-multiply check yet exceed 32 bits, e.g. "4294967296" from
  // 429496729 times 10 plus 6.
  if (block > 0xFFFFFFFFull)
    return MemoError(GenCode::kCorruption, sub::kCorruption, "Corruption detected: bad memo field",
                     filename, "read memo");
  return static_cast<uint32_t>(block);
}

void FormatMemoField(uint32_t block, char* out10) {
  std::memset(out10, ' ', dbt::kFieldLen);
  // Digits go right to left into the space-filled field, so 5 becomes nine spaces then "5", and 0
  // writes no digit; a 32-bit value has at most ten digits and always fits.
  for (int i = dbt::kFieldLen - 1; block != 0 && i >= 0; --i, block /= 10)
    out10[i] = static_cast<char>('0' + block % 10);
}

DbtFile::DbtFile() = default;
DbtFile::~DbtFile() { (void)Close(); }

Status DbtFile::Create(const std::string& path) {
  auto f = OsFile::Create(path, sub::kCreateMemo);
  if (!f.ok()) return f.status();
  // The header is synced before the close, and the first failing status is returned; the close
  // runs either way.
  std::string h = EmptyHeader(1);
  Status s = (*f)->WriteAt(0, h.data(), h.size());
  if (s.ok()) s = (*f)->Sync();
  (*f)->Close();
  return s;
}

Result<std::unique_ptr<DbtFile>> DbtFile::Open(const std::string& path, ShareMode mode,
                                               bool read_only) {
  auto f = OsFile::Open(path, mode, read_only, sub::kOpenMemo);
  if (!f.ok()) return f.status();
  // Open only wraps the descriptor; the header is not checked here, and Read and NextFree cope
  // with a damaged one.
  std::unique_ptr<DbtFile> d(new DbtFile());
  d->file_ = std::move(*f);
  return d;
}

Status DbtFile::Close() {
  // A second call finds file_ empty and returns Ok, which lets the destructor call it after an
  // explicit Close.
  if (file_) {
    file_->Close();
    file_.reset();
  }
  return Status::Ok();
}

const std::string& DbtFile::path() const {
  // A static empty string gives a reference that stays valid when no file is open.
  static const std::string none;
  return file_ ? file_->path() : none;
}

Status DbtFile::Read(uint32_t block, std::string* out) {
  out->clear();
  // Block 0 is the header, so it reads as the empty memo without touching the file.
  if (block == 0) return Status::Ok();
  assert(file_);
  // Computed in 64 bits: block 2 starts at byte 1024.
  uint64_t off = static_cast<uint64_t>(block) * dbt::kBlockSize;
  auto size = file_->Size();
  if (!size.ok()) return size.status();
  if (off >= *size)
    return MemoError(GenCode::kCorruption, sub::kCorruption,
                     "Corruption detected: memo block beyond the end of the file", path(), "read memo");
  // A memo and its first terminator lie below the next free block: every
  // writer advances that block past them.  A header that is itself damaged
  // (next free not beyond this memo) bounds nothing, and the file's end does.
  uint8_t h[4] = {0, 0, 0, 0};
  size_t got = 0;
  XB_RETURN_IF_ERROR(file_->ReadAt(dbt::kNextFreeOff, h, sizeof h, &got));
  uint64_t end = *size;
  // A header shorter than four bytes counts as next free 0, which bounds nothing.
  const uint64_t next_free = got == sizeof h ? MemoWord(h) : 0;
  // Example: next free 3 caps a scan of block 2 at byte 1536 whatever follows. Next free is above
  // the block here, so end stays past off and left starts above zero.
  if (next_free > block) end = std::min<uint64_t>(end, next_free * dbt::kBlockSize);
  uint64_t left = end - off;
  while (left > 0) {
    // Reads at most 64 KiB at a time, so the buffer grows only as far as the scan gets.
    const size_t n = static_cast<size_t>(left < (64u << 10) ? left : (64u << 10));
    const size_t at = out->size();
    out->resize(at + n);
    XB_RETURN_IF_ERROR(file_->ReadAt(off, out->data() + at, n, &got));
    // Shrinks to the bytes actually read, so a short read leaves no unread zero bytes to search.
    out->resize(at + got);
    // Only the new chunk is searched, because earlier chunks held no terminator.
    if (const void* t = std::memchr(out->data() + at, dbt::kTerminator, got)) {
      // Cuts the text before the first terminator, dropping the second terminator and anything
      // after it.
      out->resize(static_cast<size_t>(static_cast<const char*>(t) - out->data()));
      return Status::Ok();
    }
    // A short read means the file ended before the bound, so no terminator can follow.
    if (got < n) break;
    off += got;
    left -= got;
  }
  // On damage out is left empty rather than holding part of a memo.
  out->clear();
  return MemoError(GenCode::kCorruption, sub::kCorruption, "Corruption detected: memo without its terminator",
                   path(), "read memo");
}

// The next free block, never below the end of the file, so that a damaged
// header cannot make us overwrite memos that are already there.  A memo
// filling its last block to the byte leaves its second terminator one byte
// into the next block, which is free: that byte does not count.
Status DbtFile::NextFree(uint32_t* next) {
  // Only an exclusive holder can trust the cache; in shared mode another process may have
  // appended, so the header is re-read under the lock Append holds.
  if (file_->mode() == ShareMode::kExclusive && cached_next_ != 0) {
    *next = cached_next_;
    return Status::Ok();
  }
  uint8_t h[4] = {0, 0, 0, 0};
  size_t got = 0;
  XB_RETURN_IF_ERROR(file_->ReadAt(dbt::kNextFreeOff, h, sizeof h, &got));
  auto size = file_->Size();
  if (!size.ok()) return size.status();
  uint64_t n = got == sizeof h ? MemoWord(h) : 0;
  // Counts blocks holding any byte but the file's last. A 511-byte memo appended at block 2 leaves
  // 1537 bytes: (1536+511)/512 = 3, so its spilled terminator in block 3 is ignored. A 1030-byte
  // file with next free 1 also yields 3.
  const uint64_t used = *size == 0 ? 0 : (*size - 1 + dbt::kBlockSize - 1) / dbt::kBlockSize;
  if (n < used) n = used;
  // An empty file or a zero header still never hands out block 0, the header.
  if (n < 1) n = 1;
  // Only the file size can get here, since the header word is 32 bits.
  if (n > 0xFFFFFFFFull)
    return MemoError(GenCode::kLimit, sub::kMemoTooLong, "Memo file full", path(), "write memo");
  *next = static_cast<uint32_t>(n);
  return Status::Ok();
}

Result<uint32_t> DbtFile::Append(std::string_view text) {
  assert(file_);
  // An empty text takes no block and writes nothing, and the lock is not taken.
  if (text.empty()) return 0u;
  // A 0x1A inside the text would end the memo early when read back.
  if (std::memchr(text.data(), dbt::kTerminator, text.size()) != nullptr)
    return MemoError(GenCode::kDataType, sub::kDataType, "Memo text cannot hold the byte 0x1A",
                     path(), "write memo");
  const bool shared = file_->mode() == ShareMode::kShared;
  // The lock is held while reading the next free block, writing the memo and advancing the header,
  // so two shared writers cannot take the same block.
  if (shared) XB_RETURN_IF_ERROR(file_->LockWait(dbt::kLockOffset, dbt::kLockLength, true));
  uint32_t block = 0;
  Status s = NextFree(&block);
  // Room for the text and one terminator: 511 bytes take one block, 512 take two.
  const uint64_t blocks = dbt::BlocksForWrite(text.size());
  // The sum is done in 64 bits, so the test itself cannot wrap.
  if (s.ok() && block + blocks > 0xFFFFFFFFull)
    s = MemoError(GenCode::kLimit, sub::kMemoTooLong, "Memo too long", path(), "write memo");
  if (s.ok()) {
    std::string data;
    data.reserve(text.size() + dbt::kWriteTerminators);
    data.append(text);
    // When the text fills its blocks exactly, the second terminator lands in the next free block,
    // which the next append overwrites.
    data.append(dbt::kWriteTerminators, static_cast<char>(dbt::kTerminator));
    s = file_->WriteAt(static_cast<uint64_t>(block) * dbt::kBlockSize, data.data(), data.size());
  }
  const uint32_t next = static_cast<uint32_t>(block + blocks);
  // The header is advanced only after the memo was written, so a failed memo write leaves next
  // free where it was.
  if (s.ok()) {
    uint8_t h[4];
    PutMemoWord(h, next);
    s = file_->WriteAt(dbt::kNextFreeOff, h, sizeof h);
  }
  // The lock is released on failure too, before the status is returned.
  if (shared) file_->Unlock(dbt::kLockOffset, dbt::kLockLength);
  if (!s.ok()) return s;
  // The cache changes only on success; shared mode sets it as well, but NextFree ignores it there.
  cached_next_ = next;
  return block;
}

Status DbtFile::Reset() {
  // Truncation drops every memo; the new header restarts allocation at block 1, and the cache is
  // set to match.
  XB_RETURN_IF_ERROR(file_->Truncate(0));
  std::string h = EmptyHeader(1);
  XB_RETURN_IF_ERROR(file_->WriteAt(0, h.data(), h.size()));
  cached_next_ = 1;
  return Status::Ok();
}

Status DbtFile::Sync() { return file_ ? file_->Sync() : Status::Ok(); }

DbtRebuilder::~DbtRebuilder() {
  // Destruction without Finish leaves the header's placeholder next free of 1 and any unflushed
  // bytes unwritten.
  if (file_) file_->Close();
}

Result<std::unique_ptr<DbtRebuilder>> DbtRebuilder::Create(const std::string& path) {
  auto f = OsFile::Create(path, sub::kCreateMemo);
  if (!f.ok()) return f.status();
  std::unique_ptr<DbtRebuilder> r(new DbtRebuilder());
  r->file_ = std::move(*f);
  // The buffer starts with the header block, whose next free is a placeholder that Finish
  // overwrites; end_ starts just past it.
  r->buffer_ = EmptyHeader(1);
  r->end_ = dbt::kHeaderSize;
  return r;
}

Status DbtRebuilder::FlushBuffer() {
  // Each flush writes where the previous one ended, so the file is laid down contiguously.
  XB_RETURN_IF_ERROR(file_->WriteAt(buffer_off_, buffer_.data(), buffer_.size()));
  buffer_off_ += buffer_.size();
  buffer_.clear();
  return Status::Ok();
}

Result<uint32_t> DbtRebuilder::Add(std::string_view text) {
  if (text.empty()) return 0u;
  if (std::memchr(text.data(), dbt::kTerminator, text.size()) != nullptr)
    return MemoError(GenCode::kDataType, sub::kDataType, "Memo text cannot hold the byte 0x1A",
                     file_->path(), "write memo");
  // One terminator only: 511 bytes plus 0x1A fill one block, and 512 bytes take two.
  const uint64_t blocks = (text.size() + 1 + dbt::kBlockSize - 1) / dbt::kBlockSize;
  if (next_ + blocks > 0xFFFFFFFFull)
    return MemoError(GenCode::kLimit, sub::kMemoTooLong, "Memo file full", file_->path(), "pack");
  const uint32_t block = next_;
  const uint64_t start = static_cast<uint64_t>(block) * dbt::kBlockSize;
  // The buffer always ends at end_, the file length so far, and start never falls before it
  // because each memo reserves whole blocks.
  assert(start >= end_ && start == buffer_off_ + buffer_.size() + (start - end_));
  // Example: after "a" at block 1, end_ is 514 and next_ is 2, so the next memo is preceded by 510
  // zeros up to byte 1024.
  buffer_.append(static_cast<size_t>(start - end_), '\0');  // rest of the previous memo's block
  buffer_.append(text);
  buffer_.push_back(static_cast<char>(dbt::kTerminator));
  end_ = start + text.size() + 1;
  next_ = static_cast<uint32_t>(next_ + blocks);
  // Flushing at 1 MiB bounds the memory a large rebuild holds.
  if (buffer_.size() >= (1u << 20)) XB_RETURN_IF_ERROR(FlushBuffer());
  return block;
}

Status DbtRebuilder::Finish() {
  // The flush comes first: a buffer still holding the header block would otherwise overwrite the
  // next free word with its placeholder 1.
  XB_RETURN_IF_ERROR(FlushBuffer());
  uint8_t h[4];
  PutMemoWord(h, next_);
  XB_RETURN_IF_ERROR(file_->WriteAt(dbt::kNextFreeOff, h, sizeof h));
  // The file ends right after the last terminator, with no padding, and is synced before
  // returning.
  return file_->Sync();
}

}  // namespace xb
