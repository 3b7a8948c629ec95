// Field values of the current record: decoding on read, encoding (with the
// type, width and lock checks) on write.
#include <cassert>
#include <cstring>

#include "xbase/dates.h"
#include "xbase/dbf_format.h"
#include "xbase/dbt_format.h"
#include "xbase/numfmt.h"
#include "xbase/table.h"
#include "xbase/table_impl.h"

namespace xb {

namespace {

// 'F' fields are decoded and encoded exactly like 'N' fields.
bool IsNumeric(char type) { return type == 'N' || type == 'F'; }

// Only T, t, Y and y read as true; any other byte, a blank included, reads as false.
bool LogicalTrue(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }

}  // namespace

// Takes the block pointer from the current record's bytes through `rec`, which may be buf or the
// file view, and reads that block's text from the DBT. `out` is cleared first, so every failing
// path leaves it empty.
Status Table::Impl::MemoOf(int i, std::string* out) const {
  const FieldDef& f = hdr.fields[static_cast<size_t>(i)];
  out->clear();
  if (!dbt) return Error(GenCode::kCorruption, sub::kCorruption, "Memo file not open", "read memo");
  auto block = ParseMemoField(std::string_view(rec + f.offset, f.len), dbt->path());
  if (!block.ok()) return block.status();
  return dbt->Read(*block, out);
}

// Decodes straight from `rec`, so a clean record read in place costs no copy. Numeric values keep
// the field's width and decimals.
Value Table::Impl::GetField(int i) const {
  const FieldDef& f = hdr.fields[static_cast<size_t>(i)];
  const std::string_view raw(rec + f.offset, f.len);
  switch (f.type) {
    case 'C': return Value::Char(std::string(raw));
    case 'N':
    case 'F': return Value::Num(ParseNumber(raw), f.len, f.dec);
    case 'D': return Value::Date(ParseDtos(raw));
    case 'L': return Value::Logical(LogicalTrue(raw[0]));
    case 'M': {
      std::string text;
      (void)MemoOf(i, &text);  // a damaged pointer reads as an empty memo; GetMemo reports it
      return Value::Memo(std::move(text));
    }
  }
  // A field type outside the five handled yields nil.
  return Value();
}

// Parses the N or F text in place without building a Value; any other type gives 0.
double Table::Impl::GetNumber(int i) const {
  const FieldDef& f = hdr.fields[static_cast<size_t>(i)];
  return IsNumeric(f.type) ? ParseNumber(std::string_view(rec + f.offset, f.len)) : 0.0;
}

// An out-of-range index yields nil. Get(name) relies on this, since FieldIndex returns -1 for an
// absent name.
Value Table::Get(int field) {
  if (field < 0 || static_cast<size_t>(field) >= impl_->hdr.fields.size()) return Value();
  return impl_->GetField(field);
}

Value Table::Get(std::string_view name) { return Get(FieldIndex(name)); }

double Table::GetNumber(int field) const {
  if (field < 0 || static_cast<size_t>(field) >= impl_->hdr.fields.size()) return 0.0;
  return impl_->GetNumber(field);
}

// *value is zeroed before any check, so every rejecting path leaves it 0.
NumberText Table::ReadNumber(int field, double* value) const {
  *value = 0;
  if (field < 0 || static_cast<size_t>(field) >= impl_->hdr.fields.size()) return NumberText::kNotANumber;
  const FieldDef& f = impl_->hdr.fields[static_cast<size_t>(field)];
  if (!IsNumeric(f.type)) return NumberText::kNotANumber;
  return ReadNumberText(std::string_view(impl_->rec + f.offset, f.len), value);
}

// The view points into `rec` and dies on the next move. An invalid index gives an empty view.
std::string_view Table::FieldBytes(int field) const {
  if (field < 0 || static_cast<size_t>(field) >= impl_->hdr.fields.size()) return {};
  const FieldDef& f = impl_->hdr.fields[static_cast<size_t>(field)];
  return {impl_->rec + f.offset, f.len};
}

// Unlike Get, which reads a damaged memo pointer as an empty memo, this returns the parse or read
// error.
Result<std::string> Table::GetMemo(int field) {
  Impl& im = *impl_;
  if (field < 0 || static_cast<size_t>(field) >= im.hdr.fields.size() ||
      im.hdr.fields[static_cast<size_t>(field)].type != 'M')
    return im.Error(GenCode::kDataType, sub::kMemoType, "Not a memo field", "read memo");
  std::string text;
  XB_RETURN_IF_ERROR(im.MemoOf(field, &text));
  return text;
}

// Checks run in this order: index, eof (a silent success), write permission and lock, then type.
// Nothing is changed until all of them pass.
Status Table::Put(int field, const Value& v) {
  Impl& im = *impl_;
  if (field < 0 || static_cast<size_t>(field) >= im.hdr.fields.size())
    return im.Error(GenCode::kNoVar, sub::kDataType, "No such field", "put");
  const FieldDef& f = im.hdr.fields[static_cast<size_t>(field)];
  // Other xBase programs discard assignments at eof: there is no record.
  if (im.eof) return Status::Ok();
  XB_RETURN_IF_ERROR(im.CheckWrite("put"));
  // C and M take character values, N and F numbers, D dates, L logicals. Any other field type
  // rejects every value.
  const bool fits = (f.type == 'C' || f.type == 'M') ? v.is_char()
                    : IsNumeric(f.type)            ? v.is_num()
                    : f.type == 'D'                ? v.is_date()
                    : f.type == 'L'                ? v.is_logical()
                                                   : false;
  if (!fits)
    return im.Error(GenCode::kDataType, sub::kDataType,
                    "Data type error: " + std::string(1, v.type_letter()) + " into " + f.name, "put");
  // `dst` is taken before MarkDirty. This stays valid because buf is never resized, and a dirty
  // record always lives in buf.
  char* dst = im.buf.data() + f.offset;
  // The memo goes to the DBT before the record changes, so a failed memo
  // write leaves the record as it was.
  uint32_t block = 0;
  // The block number returned by the DBT append is kept and written into the field only after
  // MarkDirty succeeds.
  if (f.type == 'M') {
    auto b = im.dbt ? im.dbt->Append(v.str())
                    : Result<uint32_t>(im.Error(GenCode::kCorruption, sub::kCorruption, "Memo file not open",
                                                "write memo"));
    if (!b.ok()) return b.status();
    block = *b;
  }
  // Marking dirty before the bytes change lets the orders' old keys be taken from the unchanged
  // record.
  XB_RETURN_IF_ERROR(im.MarkDirty());
  switch (f.type) {
    case 'C': {
      // Short values are space padded and long ones cut. For example, "AB" into width 5 becomes
      // "AB   ", and "ABCDEFG" becomes "ABCDE".
      const size_t n = v.str().size() < f.len ? v.str().size() : f.len;
      std::memcpy(dst, v.str().data(), n);
      std::memset(dst + n, ' ', f.len - n);
      break;
    }
    case 'N':
    case 'F':
      // On failure the record is already dirty, so the asterisks are written back with it.
      if (f.len > kMaxNumWidth || !FormatNumber(v.num(), f.len, f.dec, dst)) {
        // The asterisks stay in the record, as other xBase programs leave them.
        std::memset(dst, '*', f.len);
        return im.Error(GenCode::kDataWidth, sub::kDataWidth, "Data width error: " + f.name, "put");
      }
      break;
    case 'D': DtosTo(v.date(), dst); break;
    case 'L': *dst = v.logical() ? 'T' : 'F'; break;
    case 'M': FormatMemoField(block, dst); break;
  }
  return Status::Ok();
}

Status Table::Put(std::string_view name, const Value& v) {
  int i = FieldIndex(name);
  if (i < 0)
    return impl_->Error(GenCode::kNoVar, sub::kDataType, "No such field: " + std::string(name), "put");
  return Put(i, v);
}

// Skips the type check but keeps the eof, write and lock checks. For example, "12345" into width 3
// stores "123".
Status Table::PutRaw(int field, std::string_view bytes) {
  Impl& im = *impl_;
  if (field < 0 || static_cast<size_t>(field) >= im.hdr.fields.size())
    return im.Error(GenCode::kNoVar, sub::kDataType, "No such field", "put");
  if (im.eof) return Status::Ok();
  XB_RETURN_IF_ERROR(im.CheckWrite("put"));
  XB_RETURN_IF_ERROR(im.MarkDirty());
  const FieldDef& f = im.hdr.fields[static_cast<size_t>(field)];
  char* dst = im.buf.data() + f.offset;
  const size_t n = bytes.size() < f.len ? bytes.size() : f.len;
  if (n != 0) std::memcpy(dst, bytes.data(), n);  // an empty view may carry no pointer
  std::memset(dst + n, ' ', f.len - n);
  return Status::Ok();
}

}  // namespace xb
