// Moves through the table: natural order or the controlling order, hiding
// deleted records when asked, with the bof/eof/found rules of xBase.
#include <cassert>
#include <cstring>

#include "xbase/dbf_format.h"
#include "xbase/expr.h"
#include "xbase/table.h"
#include "xbase/table_impl.h"

namespace xb {

namespace {

// Reads a record an index points at; another process may have appended it
// since we last looked at the file size.
Status ReadIndexed(Table::Impl& im, uint32_t r) {
  if (r > im.rec_count) XB_RETURN_IF_ERROR(im.RefreshCount());
  if (r == 0 || r > im.rec_count)
    return im.Error(GenCode::kCorruption, sub::kCorruption,
                    "Corruption detected: index points to record " + std::to_string(r) +
                        " beyond the table",
                    "skip");
  return im.ReadRecord(r);
}

bool KeyMatches(NtxFile& ntx, std::string_view key) {
  const std::string cur = ntx.CurrentKey();
  return cur.size() >= key.size() && std::memcmp(cur.data(), key.data(), key.size()) == 0;
}

}  // namespace

bool Table::Impl::Hidden() const {
  // The setting first: without it a seek need not touch the record at all.
  return GetSettings().deleted_hidden && rec[0] == static_cast<char>(dbf::kDeleted);
}

// Puts the controlling index on the current record.  When the record has
// no key there (FOR false, or a unique duplicate), the index is left on the
// first key after the record's; *landed is that key's record (0 at the end).
Status Table::Impl::EnsurePositioned(bool* exact, uint32_t* landed) {
  assert(current_order > 0 && !eof);
  *exact = true;
  *landed = 0;
  if (order_positioned) return Status::Ok();
  OrderState& o = orders[static_cast<size_t>(current_order - 1)];
  std::string key;
  bool for_ok = true;
  XB_RETURN_IF_ERROR(KeyOf(o, &key, &for_ok));
  bool located = false;
  if (for_ok) XB_RETURN_IF_ERROR(o.ntx->Locate(key, recno, &located));
  order_positioned = located;
  if (located) return Status::Ok();
  *exact = false;
  bool match = false;
  return o.ntx->Seek(key, false, landed, &match);
}

Status Table::Impl::Step(int dir, bool* moved) {
  assert(!dirty && !eof);
  *moved = false;
  if (current_order == 0) {
    uint32_t r = recno;
    for (;;) {
      if (dir > 0) {
        if (r >= rec_count) XB_RETURN_IF_ERROR(RefreshCount());
        if (r >= rec_count) return Status::Ok();
        ++r;
      } else {
        if (r <= 1) return Status::Ok();
        --r;
      }
      XB_RETURN_IF_ERROR(ReadRecord(r, dir));
      if (!Hidden()) break;
    }
    *moved = true;
    return Status::Ok();
  }
  NtxFile& ntx = *orders[static_cast<size_t>(current_order - 1)].ntx;
  bool exact = true;
  uint32_t r = 0;
  XB_RETURN_IF_ERROR(EnsurePositioned(&exact, &r));
  if (!exact && dir < 0) {
    // The index sits on the record after ours (or past the end).
    XB_RETURN_IF_ERROR(r == 0 ? ntx.GoBottom(&r) : ntx.Prev(&r));
  } else if (exact) {
    XB_RETURN_IF_ERROR(dir > 0 ? ntx.Next(&r) : ntx.Prev(&r));
  }
  for (;;) {
    if (r == 0) {
      order_positioned = false;
      return Status::Ok();
    }
    XB_RETURN_IF_ERROR(ReadIndexed(*this, r));
    order_positioned = true;
    if (!Hidden()) break;
    XB_RETURN_IF_ERROR(dir > 0 ? ntx.Next(&r) : ntx.Prev(&r));
  }
  *moved = true;
  return Status::Ok();
}

Status Table::Impl::GoTop() {
  XB_RETURN_IF_ERROR(Flush());
  found = false;
  bof = false;
  order_positioned = false;
  uint32_t r = 1;
  if (current_order > 0) {
    XB_RETURN_IF_ERROR(orders[static_cast<size_t>(current_order - 1)].ntx->GoTop(&r));
  } else {
    XB_RETURN_IF_ERROR(RefreshCount());
    if (rec_count == 0) r = 0;
  }
  if (r == 0) {
    SetEof();
    bof = true;
    return Status::Ok();
  }
  XB_RETURN_IF_ERROR(current_order > 0 ? ReadIndexed(*this, r) : ReadRecord(r, +1));
  order_positioned = current_order > 0;
  if (Hidden()) {
    bool moved = false;
    XB_RETURN_IF_ERROR(Step(+1, &moved));
    if (!moved) {
      SetEof();
      bof = true;
    }
  }
  return Status::Ok();
}

Status Table::Impl::GoBottom() {
  XB_RETURN_IF_ERROR(Flush());
  found = false;
  bof = false;
  order_positioned = false;
  uint32_t r = 0;
  if (current_order > 0) {
    XB_RETURN_IF_ERROR(orders[static_cast<size_t>(current_order - 1)].ntx->GoBottom(&r));
  } else {
    XB_RETURN_IF_ERROR(RefreshCount());
    r = rec_count;
  }
  if (r == 0) {
    SetEof();
    bof = true;
    return Status::Ok();
  }
  XB_RETURN_IF_ERROR(current_order > 0 ? ReadIndexed(*this, r) : ReadRecord(r, -1));
  order_positioned = current_order > 0;
  if (Hidden()) {
    bool moved = false;
    XB_RETURN_IF_ERROR(Step(-1, &moved));
    if (!moved) {
      SetEof();
      bof = true;
    }
  }
  return Status::Ok();
}

Status Table::Impl::GoTo(uint32_t n) {
  XB_RETURN_IF_ERROR(Flush());
  found = false;
  bof = false;
  order_positioned = false;
  if (n > rec_count) XB_RETURN_IF_ERROR(RefreshCount());
  if (n == 0 || n > rec_count) {
    SetEof();
    bof = rec_count == 0;
    return Status::Ok();
  }
  return ReadRecord(n);
}

Status Table::Impl::Skip(int64_t n) {
  XB_RETURN_IF_ERROR(Flush());
  found = false;
  if (n == 0) {
    if (eof) return Status::Ok();
    return ReadRecord(recno);  // picks up other processes' changes
  }
  bool moved = false;
  if (n > 0) {
    bof = false;
    for (int64_t i = 0; i < n && !eof; ++i) {
      XB_RETURN_IF_ERROR(Step(+1, &moved));
      if (!moved) SetEof();
    }
    return Status::Ok();
  }
  bof = false;
  if (eof) {
    XB_RETURN_IF_ERROR(GoBottom());
    if (eof) return Status::Ok();  // empty: GoBottom set bof too
    ++n;
  }
  for (int64_t i = 0; i < -n; ++i) {
    XB_RETURN_IF_ERROR(Step(-1, &moved));
    if (!moved) {
      XB_RETURN_IF_ERROR(GoTop());
      bof = true;
      break;
    }
  }
  return Status::Ok();
}

Status Table::Impl::SeekRaw(std::string_view key, bool soft, bool last) {
  XB_RETURN_IF_ERROR(Flush());
  found = false;
  bof = false;
  order_positioned = false;
  if (current_order == 0)
    return Error(GenCode::kNoOrder, sub::kNotIndexed, "Table not indexed", "seek");
  NtxFile& ntx = *orders[static_cast<size_t>(current_order - 1)].ntx;
  uint32_t r = 0;
  bool f = false;
  XB_RETURN_IF_ERROR(ntx.Seek(key, last, &r, &f));
  if (r == 0) {
    SetEof();
    return Status::Ok();
  }
  XB_RETURN_IF_ERROR(ReadIndexed(*this, r));
  order_positioned = true;
  if (Hidden()) {
    bool moved = false;
    XB_RETURN_IF_ERROR(Step(last ? -1 : +1, &moved));
    f = moved && KeyMatches(ntx, key);
    if (!f && last) {
      // Every match is deleted: end up where a forward seek would, on the
      // first visible record after them.
      XB_RETURN_IF_ERROR(ntx.Seek(key, true, &r, &f));
      f = false;
      if (r != 0) {
        XB_RETURN_IF_ERROR(ReadIndexed(*this, r));
        order_positioned = true;
        moved = true;
        if (Hidden() || KeyMatches(ntx, key)) XB_RETURN_IF_ERROR(Step(+1, &moved));
      } else {
        moved = false;
      }
    }
    if (!moved) {
      SetEof();
      return Status::Ok();
    }
  }
  found = f;
  if (!found && !soft) SetEof();
  return Status::Ok();
}

Status Table::GoTop() { return impl_->GoTop(); }
Status Table::GoBottom() { return impl_->GoBottom(); }
Status Table::GoTo(uint32_t recno) { return impl_->GoTo(recno); }
Status Table::Skip(int64_t n) { return impl_->Skip(n); }

Status Table::Seek(const Value& key, bool soft, bool last) {
  Impl& im = *impl_;
  if (im.current_order == 0)
    return im.Error(GenCode::kNoOrder, sub::kNotIndexed, "Table not indexed", "seek");
  std::string& bytes = im.seek_key;  // keeps its capacity from seek to seek
  XB_RETURN_IF_ERROR(MakeSeekKey(key, im.orders[static_cast<size_t>(im.current_order - 1)].fmt, &bytes));
  return im.SeekRaw(bytes, soft, last);
}

Status Table::SeekRaw(std::string_view key_bytes, bool soft, bool last) {
  return impl_->SeekRaw(key_bytes, soft, last);
}

}  // namespace xb
