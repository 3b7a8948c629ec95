// The open NTX orders of a table: building, opening, keeping them right as
// records change, and the binder that lets expressions read this table's
// fields.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "xbase/dbf_format.h"
#include "xbase/table.h"
#include "xbase/table_impl.h"

namespace xb {

namespace {

// Binds an expression name to field i_ of the table. Get reads the field from the current record
// buffer. Slice exposes a character field as a fixed byte range, so a key can be copied instead of
// evaluated.
class FieldRef : public NameRef {
 public:
  FieldRef(const Table::Impl* t, int i) : t_(t), i_(i) {}
  Value Get() const override { return t_->GetField(i_); }
  // base receives the address of t_->rec, not its value. A slice therefore follows rec when it is
  // pointed at another buffer, as CollectAll does.
  bool Slice(const char* const** base, uint32_t* offset, uint32_t* len) const override {
    const FieldDef& f = t_->hdr.fields[static_cast<size_t>(i_)];
    // Other field types have no byte layout that can be used as a key directly, so they must be
    // evaluated.
    if (f.type != 'C') return false;
    *base = &t_->rec;
    *offset = f.offset;
    *len = f.len;
    return true;
  }

 private:
  const Table::Impl* t_;
  int i_;
};

// Returned whenever a progress callback answers false.
Status Aborted(const std::string& path) {
  return Status::Error(GenCode::kCreate, sub::kCreateIndex, "Index build cancelled", path, "index");
}

}  // namespace

// An empty alias, or this table's own alias, matches. The name must match a field name exactly,
// and the first match wins. nullptr means the name is not a field of this table.
std::unique_ptr<NameRef> TableBinder::Resolve(std::string_view alias, std::string_view name) {
  if (!alias.empty() && alias != t_->alias) return nullptr;
  const auto& fields = t_->hdr.fields;
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return std::make_unique<FieldRef>(t_, static_cast<int>(i));
  return nullptr;
}

// The FOR result goes to *for_ok, but the key is built whatever it is. The sliced path copies each
// slice in turn and pads the rest with blanks. For example, slices of 10 and 2 bytes with a width
// of 12 fill the key with nothing left over.
Status Table::Impl::KeyOf(OrderState& o, std::string* key, bool* for_ok) const {
  *for_ok = true;
  if (o.cond.valid()) XB_RETURN_IF_ERROR(o.cond.EvalBool(for_ok));
  if (o.sliced) {
    key->resize(o.fmt.len);
    size_t at = 0;
    for (const Expr::Slice& s : o.slices) {
      // The width comes from the index file, which may be shorter than the slices together, so
      // each copy is cut to the room left.
      const size_t n = std::min<size_t>(s.len, o.fmt.len - at);
      std::memcpy(key->data() + at, rec + s.offset, n);
      at += n;
    }
    std::memset(key->data() + at, ' ', o.fmt.len - at);
    return Status::Ok();
  }
  Value v;
  XB_RETURN_IF_ERROR(o.key.Eval(&v));
  return MakeKey(v, o.fmt, key);
}

Status Table::Impl::CaptureOldKeys() {
  for (OrderState& o : orders) XB_RETURN_IF_ERROR(KeyOf(o, &o.old_key, &o.old_for));
  return Status::Ok();
}

// Errors are kept per order instead of returned, so UpdateKeys can skip only the orders that
// failed. An appended record never had an old key, so any new key counts as a change.
void Table::Impl::NewKeys(bool* change) {
  *change = false;
  for (OrderState& o : orders) {
    o.new_error = KeyOf(o, &o.new_key, &o.new_for);
    const bool had_key = !appended && o.old_for;
    if (!o.new_error.ok() || had_key != o.new_for || (had_key && o.new_key != o.old_key)) *change = true;
  }
}

// Each order falls into one case: unchanged, so nothing is written; key changed, so Replace; key
// lost, so Remove; key gained, so Insert. A failure in one order does not stop the others, and the
// first error is returned.
Status Table::Impl::UpdateKeys() {
  Status first;
  for (size_t i = 0; i < orders.size(); ++i) {
    OrderState& o = orders[i];
    Status s = o.new_error;
    const bool had_key = !appended && o.old_for;
    if (s.ok() && had_key == o.new_for && (!had_key || o.new_key == o.old_key)) continue;
    if (s.ok() && had_key && o.new_for) {
      // One hold of the index lock for both halves: another station never
      // finds the record without a key, and a crash leaves it under both.
      s = o.ntx->Replace(o.old_key, o.new_key, recno);
    } else if (s.ok() && had_key) {
      s = o.ntx->Remove(o.old_key, recno);
    } else if (s.ok() && o.new_for) {
      s = o.ntx->Insert(o.new_key, recno);
    }
    // current_order is 1-based. The controlling index may have moved under the record, so it is
    // placed again before the next step.
    if (static_cast<int>(i) + 1 == current_order) order_positioned = false;
    if (first.ok() && !s.ok()) first = std::move(s);
  }
  return first;
}

// The IndexMark is taken once and kept; mark_set stops Set from being called again until
// SettleMark clears it.
Status Table::Impl::SetMark() {
  if (mark_set) return Status::Ok();
  if (!index_mark) {
    auto taken = IndexMark::Take(path, exclusive());
    if (!taken.ok()) return taken.status();
    index_mark = std::move(*taken);
  }
  XB_RETURN_IF_ERROR(index_mark->Set());
  mark_set = true;
  return Status::Ok();
}

// In exclusive mode appended records and the header's count reach the file
// only later, and the index already holds their keys: the mark stays until
// they are written too.
Status Table::Impl::SettleMark() {
  // Any unwritten record, pending append or header change keeps the mark set.
  if (!mark_set || dirty || !pending.empty() || header_dirty) return Status::Ok();
  XB_RETURN_IF_ERROR(index_mark->Clear());
  mark_set = false;
  return Status::Ok();
}

namespace {

// Collects (key, recno) of every record of the table in record order,
// reading the records straight out of the file.
Status CollectAll(Table::Impl& im, OrderState& o, const std::function<bool(uint64_t, uint64_t)>& progress,
                  uint64_t every, std::string* keys, std::vector<uint32_t>* recnos) {
  const uint32_t count = im.rec_count;
  const size_t rl = im.hdr.record_len;
  const size_t kl = o.fmt.len;
  keys->clear();
  recnos->clear();
  keys->reserve(static_cast<size_t>(count) * kl);
  recnos->reserve(count);
  // im.rec is pointed into scratch below for each record; the guard is held for the whole loop,
  // early returns included.
  im.OwnRecord();
  RecordPointerGuard guard(im);
  // About 256 KiB per read. With 511-byte records that is 513 records; a record longer than 256
  // KiB still gives a chunk of 1.
  const uint32_t chunk = static_cast<uint32_t>(std::max<size_t>(1, (256u << 10) / rl));
  std::string scratch;
  std::string key;
  uint64_t next_report = every;
  for (uint32_t first = 1; first <= count; first += chunk) {
    const uint32_t n = std::min(chunk, count - first + 1);
    scratch.resize(static_cast<size_t>(n) * rl);
    XB_RETURN_IF_ERROR(im.ReadRecords(first, n, scratch.data()));
    const char* base = scratch.data();
    // Without a FOR every record has a key, so the bytes can be copied straight from the chunk
    // with no evaluation.
    if (o.sliced && !o.cond.valid()) {
      const size_t at = keys->size();
      keys->resize(at + static_cast<size_t>(n) * kl);
      char* out = keys->data() + at;
      for (uint32_t i = 0; i < n; ++i, out += kl) {
        const char* r = base + static_cast<size_t>(i) * rl;
        size_t k = 0;
        for (const Expr::Slice& s : o.slices) {
          const size_t len = std::min<size_t>(s.len, kl - k);
          std::memcpy(out + k, r + s.offset, len);
          k += len;
        }
        if (k < kl) std::memset(out + k, ' ', kl - k);
        recnos->push_back(first + i);
      }
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        // Pointing rec at the chunk's bytes lets field references and slices read this record.
        im.rec = base + static_cast<size_t>(i) * rl;
        bool for_ok = true;
        XB_RETURN_IF_ERROR(im.KeyOf(o, &key, &for_ok));
        if (!for_ok) continue;
        keys->append(key);
        recnos->push_back(first + i);
      }
    }
    // done is the last record of the chunk. Reports are made in between and skip the end, which is
    // reported after the loop. For example, with 10000 records, every 250 and chunks of 513, the
    // first report comes at 513 and the next is due at 763.
    const uint64_t done = first + n - 1;
    if (progress && done >= next_report && done < count) {
      if (!progress(done, count)) return Aborted(o.path);
      next_report = done + every;
    }
  }
  // The final report is made even for an empty table, as (0, 0).
  if (progress && !progress(count, count)) return Aborted(o.path);
  return Status::Ok();
}

// When no interval is asked for, there are about 40 reports: 10000 records give 250, and 30
// records give 1.
uint64_t ProgressEvery(uint64_t asked, uint64_t total) {
  if (asked > 0) return asked;
  return std::max<uint64_t>(1, total / 40);
}

// Compiles the key and FOR of an order and fixes its key format from the
// blank record.
Status PrepareOrder(Table::Impl& im, const std::string& key_text, const std::string& for_text,
                    OrderState* o) {
  auto key = Expr::Compile(key_text, &im.binder);
  if (!key.ok()) return key.status();
  o->key = std::move(*key);
  if (!for_text.empty()) {
    auto cond = Expr::Compile(for_text, &im.binder);
    if (!cond.ok()) return cond.status();
    o->cond = std::move(*cond);
  }
  // Evaluating the key against the phantom record fixes the key's type, width and decimals before
  // any real record is read.
  Value phantom;
  Status s = im.WithPhantom([&] { return o->key.Eval(&phantom); });
  if (!s.ok()) return s;
  auto fmt = KeyFormatOf(phantom);
  if (!fmt.ok()) return fmt.status();
  o->fmt = *fmt;
  // The FOR is evaluated once only to show that it yields a logical; its own error is replaced by
  // an invalid-FOR error.
  if (o->cond.valid()) {
    bool ok = false;
    s = im.WithPhantom([&] { return o->cond.EvalBool(&ok); });
    if (!s.ok())
      return im.Error(GenCode::kArg, sub::kInvalidFor, "Invalid FOR condition: " + for_text, "index");
  }
  // Collation applies only to character keys, and only while the collate_pl852 setting is on.
  o->collated = o->fmt.type == 'C' && GetSettings().collate_pl852;
  std::vector<Expr::Slice> slices;
  if (o->key.AsSlices(&slices) && !slices.empty()) {
    o->sliced = true;
    // Every slice must point at this table's record buffer; otherwise the key is evaluated
    // instead.
    for (const Expr::Slice& sl : slices) o->sliced = o->sliced && sl.base == &im.rec;
    if (o->sliced) o->slices = std::move(slices);
  }
  return Status::Ok();
}

}  // namespace

// The key and FOR stored in the file are compiled against this table; an error doing so is
// reported as a key that does not fit, naming the file.
Status Table::Impl::OpenOrder(const std::string& path_in) {
  const std::string ntx_path = WithDefaultExtension(path_in, "ntx");
  auto file = NtxFile::Open(ntx_path, mode, read_only, false);
  if (!file.ok()) return file.status();
  OrderState o;
  o.path = (*file)->path();
  const NtxInfo info = (*file)->info();
  Status s = PrepareOrder(*this, info.key_expr, info.for_expr, &o);
  if (!s.ok()) {
    ErrorInfo e = s.info();
    e.sub_code = sub::kInvalidKey;
    e.filename = o.path;
    e.operation = "open index";
    e.description = "Index key does not fit this table: " + e.description;
    return Status::Error(std::move(e));
  }
  // The index file decides the key width; the expression decides the type.
  o.fmt.len = info.key_len;
  o.fmt.dec = info.key_dec;
  // The file was first opened without collation because the key's type was known only after
  // reading its expression, so a collated order opens it again.
  if (o.collated) {
    (void)(*file)->Close();
    file = NtxFile::Open(ntx_path, mode, read_only, true);
    if (!file.ok()) return file.status();
  }
  o.ntx = std::move(*file);
  orders.push_back(std::move(o));
  return Status::Ok();
}

// The list is cleared even when a close fails; the first failure is returned.
Status Table::Impl::CloseOrders() {
  Status first;
  for (OrderState& o : orders) {
    Status s = o.ntx->Close();
    if (first.ok() && !s.ok()) first = std::move(s);
  }
  orders.clear();
  current_order = 0;
  order_positioned = false;
  return first;
}

Status Table::Impl::BuildOrder(const std::string& path_in, const IndexOptions& opts, bool scoped) {
  const std::string ntx_path = WithDefaultExtension(path_in, "ntx");
  OrderState o;
  o.path = ntx_path;
  XB_RETURN_IF_ERROR(PrepareOrder(*this, opts.key_expr, opts.for_expr, &o));
  Expr cond_while;
  // WHILE only limits the scope of this build, so it is compiled here and not stored with the
  // order.
  if (!opts.while_expr.empty()) {
    auto w = Expr::Compile(opts.while_expr, &binder);
    if (!w.ok()) return w.status();
    cond_while = std::move(*w);
  }
  std::string keys;
  std::vector<uint32_t> recnos;
  // The whole-table path reads up to rec_count, which CreateIndex refreshes first when the table
  // is shared.
  if (!scoped) {
    XB_RETURN_IF_ERROR(CollectAll(*this, o, opts.progress, ProgressEvery(opts.progress_every, rec_count),
                                  &keys, &recnos));
  } else {
    // A scope runs from the current record through the controlling order.
    const uint64_t total = opts.next >= 0 ? static_cast<uint64_t>(opts.next) : rec_count;
    const uint64_t every = ProgressEvery(opts.progress_every, total);
    uint64_t done = 0;
    std::string key;
    // The scope stops at the end, after NEXT records or when WHILE turns false. Skip follows the
    // controlling order and passes over hidden records.
    while (!eof && (opts.next < 0 || done < static_cast<uint64_t>(opts.next))) {
      if (cond_while.valid()) {
        bool go = false;
        XB_RETURN_IF_ERROR(cond_while.EvalBool(&go));
        if (!go) break;
      }
      bool for_ok = true;
      XB_RETURN_IF_ERROR(KeyOf(o, &key, &for_ok));
      if (for_ok) {
        keys.append(key);
        recnos.push_back(recno);
      }
      ++done;
      if (opts.progress && done % every == 0 && !opts.progress(done, total)) return Aborted(ntx_path);
      XB_RETURN_IF_ERROR(Skip(1));
    }
    if (opts.progress && !opts.progress(done, total)) return Aborted(ntx_path);
    // Build expects record order; the scope may have run in index order.
    std::vector<size_t> idx(recnos.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return recnos[a] < recnos[b]; });
    std::string sorted_keys;
    std::vector<uint32_t> sorted_recnos;
    sorted_keys.reserve(keys.size());
    for (size_t i : idx) {
      sorted_keys.append(keys, i * o.fmt.len, o.fmt.len);
      sorted_recnos.push_back(recnos[i]);
    }
    keys.swap(sorted_keys);
    recnos.swap(sorted_recnos);
  }
  NtxFile::BuildParams params;
  params.info.key_expr = opts.key_expr;
  params.info.for_expr = opts.for_expr;
  params.info.tag = opts.tag;
  params.info.key_len = o.fmt.len;
  params.info.key_dec = o.fmt.dec;
  params.info.unique = opts.unique;
  params.info.descending = opts.descending;
  params.collated = o.collated;
  // keys holds fixed-width keys back to back, matching recnos one for one, in record order.
  return NtxFile::Build(ntx_path, params, std::move(keys), std::move(recnos));
}

// Each order is collected, closed, built and reopened in turn. The first failure stops the loop;
// orders not yet reached keep their old files.
Status Table::Impl::Reindex(const std::function<bool(uint64_t, uint64_t)>& progress) {
  XB_RETURN_IF_ERROR(Flush());
  XB_RETURN_IF_ERROR(FlushPending());
  order_positioned = false;
  Status s;
  for (OrderState& o : orders) {
    NtxFile::BuildParams params;
    params.info = o.ntx->info();
    params.collated = o.collated;
    std::string keys;
    std::vector<uint32_t> recnos;
    s = CollectAll(*this, o, progress, ProgressEvery(0, rec_count), &keys, &recnos);
    // Until reset, a failing order still holds its file and so stays open after the cleanup below.
    if (s.ok()) s = o.ntx->Close();
    if (!s.ok()) break;
    o.ntx.reset();
    s = NtxFile::Build(o.path, params, std::move(keys), std::move(recnos));
    if (!s.ok()) break;
    auto file = NtxFile::Open(o.path, mode, read_only, o.collated);
    if (!file.ok()) {
      s = file.status();
      break;
    }
    o.ntx = std::move(*file);
  }
  if (s.ok()) return s;
  // An order whose file could not be rebuilt is no longer open.
  for (size_t i = orders.size(); i-- > 0;) {
    if (orders[i].ntx) continue;
    orders.erase(orders.begin() + static_cast<std::ptrdiff_t>(i));
    const int n = static_cast<int>(i) + 1;
    if (current_order == n) current_order = 0;
    if (current_order > n) --current_order;
  }
  return s;
}

Status Table::CreateIndex(const std::string& path_in, const IndexOptions& opts) {
  Impl& im = *impl_;
  XB_RETURN_IF_ERROR(im.Flush());
  XB_RETURN_IF_ERROR(im.FlushPending());
  const std::string path = ResolvePathCi(WithDefaultExtension(path_in, "ntx"));
  // An order rebuilt under its own name lets go of its file first; the
  // others stay open during the build so that a scope can run in their order.
  auto close_where = [&im](auto pred) -> Status {
    for (size_t i = 0; i < im.orders.size();) {
      if (!pred(im.orders[i])) {
        ++i;
        continue;
      }
      XB_RETURN_IF_ERROR(im.orders[i].ntx->Close());
      im.orders.erase(im.orders.begin() + static_cast<std::ptrdiff_t>(i));
      const int n = static_cast<int>(i) + 1;
      if (im.current_order == n) im.current_order = 0;
      if (im.current_order > n) --im.current_order;
    }
    im.order_positioned = false;
    return Status::Ok();
  };
  XB_RETURN_IF_ERROR(close_where([&path](const OrderState& o) { return o.path == path; }));
  const bool scoped = opts.next >= 0 || opts.rest || !opts.while_expr.empty();
  // Other processes may have appended, and the unscoped build reads only up to rec_count.
  if (!scoped && !im.exclusive()) XB_RETURN_IF_ERROR(im.RefreshCount());
  XB_RETURN_IF_ERROR(im.BuildOrder(path, opts, scoped));
  if (!opts.additive) XB_RETURN_IF_ERROR(close_where([](const OrderState&) { return true; }));
  XB_RETURN_IF_ERROR(im.OpenOrder(path));
  // The new order is always last in the list, and it becomes the controlling one.
  im.current_order = static_cast<int>(im.orders.size());
  return im.GoTop();
}

Status Table::OpenIndex(const std::string& path) {
  Impl& im = *impl_;
  XB_RETURN_IF_ERROR(im.Flush());
  XB_RETURN_IF_ERROR(im.OpenOrder(path));
  // Only the first index opened becomes the controlling order and moves to the top; later ones
  // leave the position alone.
  if (im.current_order == 0) {
    im.current_order = 1;
    return im.GoTop();
  }
  return Status::Ok();
}

Status Table::CloseIndexes() {
  XB_RETURN_IF_ERROR(impl_->Flush());
  return impl_->CloseOrders();
}

int Table::OrderCount() const { return static_cast<int>(impl_->orders.size()); }
int Table::Order() const { return impl_->current_order; }

Status Table::SetOrder(int n) {
  Impl& im = *impl_;
  // 0 is allowed and selects natural record order.
  if (n < 0 || n > static_cast<int>(im.orders.size()))
    return im.Error(GenCode::kNoOrder, sub::kInvalidOrder, "Invalid order " + std::to_string(n), "set order");
  XB_RETURN_IF_ERROR(im.Flush());
  im.current_order = n;
  im.order_positioned = false;
  return Status::Ok();
}

// The file stays owned by the table; nullptr is returned for an order number out of range.
NtxFile* Table::OrderFile(int n) {
  if (n < 1 || n > OrderCount()) return nullptr;
  return impl_->orders[static_cast<size_t>(n - 1)].ntx.get();
}

std::string Table::OrderKey(int n) const {
  if (n < 1 || n > OrderCount()) return {};
  return impl_->orders[static_cast<size_t>(n - 1)].ntx->info().key_expr;
}

std::string Table::OrderFor(int n) const {
  if (n < 1 || n > OrderCount()) return {};
  return impl_->orders[static_cast<size_t>(n - 1)].ntx->info().for_expr;
}

std::string Table::OrderPath(int n) const {
  if (n < 1 || n > OrderCount()) return {};
  return impl_->orders[static_cast<size_t>(n - 1)].path;
}

Status Table::Reindex(const std::function<bool(uint64_t, uint64_t)>& progress) {
  Impl& im = *impl_;
  if (!im.exclusive())
    return im.Error(GenCode::kShared, sub::kExclusiveRequired, "Exclusive use required", "reindex");
  XB_RETURN_IF_ERROR(im.Reindex(progress));
  return im.GoTop();
}

// The key is built from the current record buffer, not read from the index, and is returned even
// when the FOR is false.
Result<std::string> Table::CurrentKey(int n) {
  Impl& im = *impl_;
  if (n < 1 || n > OrderCount())
    return im.Error(GenCode::kNoOrder, sub::kInvalidOrder, "Invalid order " + std::to_string(n), "key");
  std::string key;
  bool for_ok = true;
  XB_RETURN_IF_ERROR(im.KeyOf(im.orders[static_cast<size_t>(n - 1)], &key, &for_ok));
  return key;
}

Binder* Table::binder() { return &impl_->binder; }

// Names in the text resolve to this table's fields through its binder.
Result<Expr> Table::Compile(std::string_view text) { return Expr::Compile(text, &impl_->binder); }

}  // namespace xb
