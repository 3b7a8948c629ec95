// Record and file locks of a shared table.  None of them waits: retrying is
// the caller's business.  The record being written must stay locked until it
// is on disk, so every release writes the record buffer first, and a release
// whose write fails releases nothing and reports the failure: the record
// stays dirty and locked, and a later release (or close) writes it again.
#include <algorithm>

#include "xbase/dbf_format.h"
#include "xbase/table.h"
#include "xbase/table_impl.h"

namespace xb {

bool Table::Impl::IsRecordLocked(uint32_t n) const {
  if (exclusive() || file_lock) return true;
  return std::find(locks.begin(), locks.end(), n) != locks.end();
}

void Table::Impl::ReleaseRecordLocks(uint32_t except) {
  bool kept = false;
  for (uint32_t r : locks) {
    if (r == except) {
      kept = true;
      continue;
    }
    dbf->Unlock(dbf::kLockBase + r, 1);
  }
  locks.clear();
  if (kept) locks.push_back(except);
}

Result<bool> Table::Impl::LockRecord(uint32_t n, bool keep_others) {
  if (exclusive()) return true;
  if (n == 0 || n > dbf::kMaxRecords) return false;
  if (file_lock) return true;
  const bool have = std::find(locks.begin(), locks.end(), n) != locks.end();
  if (!keep_others) {
    XB_RETURN_IF_ERROR(Flush());
    ReleaseRecordLocks(n);
  }
  if (!have) {
    if (!dbf->TryLock(dbf::kLockBase + n, 1, true)) return false;
    locks.push_back(n);
  }
  // From now on nobody else changes the record: start from its latest bytes.
  if (n == recno && !eof && !dirty) (void)ReadRecord(n);
  return true;
}

Result<bool> Table::Impl::LockFile() {
  if (exclusive() || file_lock) return true;
  XB_RETURN_IF_ERROR(Flush());
  ReleaseRecordLocks(0);
  if (!dbf->TryLock(dbf::kFileLockStart, dbf::kFileLockLen, true)) return false;
  file_lock = true;
  if (!eof && !dirty) (void)ReadRecord(recno);
  return true;
}

Status Table::Impl::UnlockRecord(uint32_t n) {
  if (exclusive()) return Status::Ok();
  if (recno == n) XB_RETURN_IF_ERROR(Flush());
  auto it = std::find(locks.begin(), locks.end(), n);
  if (it == locks.end()) return Status::Ok();
  locks.erase(it);
  dbf->Unlock(dbf::kLockBase + n, 1);
  return Status::Ok();
}

Status Table::Impl::UnlockAll() {
  if (exclusive()) return Status::Ok();
  XB_RETURN_IF_ERROR(Flush());
  ReleaseRecordLocks(0);
  if (file_lock) {
    dbf->Unlock(dbf::kFileLockStart, dbf::kFileLockLen);
    file_lock = false;
  }
  return Status::Ok();
}

Result<bool> Table::LockRecord(uint32_t recno, bool keep_others) { return impl_->LockRecord(recno, keep_others); }
Result<bool> Table::LockFile() { return impl_->LockFile(); }
Status Table::UnlockRecord(uint32_t recno) { return impl_->UnlockRecord(recno); }
Status Table::UnlockAll() { return impl_->UnlockAll(); }
bool Table::IsRecordLocked(uint32_t recno) const { return impl_->IsRecordLocked(recno); }
bool Table::file_locked() const { return impl_->exclusive() || impl_->file_lock; }

}  // namespace xb
