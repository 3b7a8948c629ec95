/*
 * Works out how a table's fields must change to match a dictionary field list, and rebuilds the
 * table in that layout. CompareStructure starts from the existing fields and adds, widens or (when
 * exact) resizes them; CreationStructure builds a list from nothing. The resulting StructureChange
 * carries the fields and the value rules that RebuildTable uses. RebuildTable claims a
 * RebuildJournal, writes the new file under the journal's stem, copies each undeleted record field
 * by field and runs the rules, then lets xb::ReplaceTableFiles swap the files in. A process-wide
 * probe set by SetRebuildProbe is called at named steps of the rebuild.
 */
#include "data/restructure.h"

#include <algorithm>
#include <memory>

#include "console/text.h"
#include "data/file_ops.h"
#include "session/session.h"
#include "xbase/cp852.h"
#include "xbase/dbf_format.h"
#include "xbase/os_file.h"
#include "xbase/table_replace.h"

namespace data {

namespace {

// Process-wide hook that gets step names ("copying", "written", and those ReplaceTableFiles passes
// to Probe); while null, Probe does nothing.
RebuildProbe g_probe = nullptr;

void Probe(std::string_view step) {
  if (g_probe) g_probe(step);
}

// 'N' and 'F' count as one kind, so neither is a type mismatch for the other and both get numeric
// widening and conversion.
bool IsNumeric(char type) { return type == 'N' || type == 'F'; }

// Matches without regard to case through cp852 Upper and returns the first match's index, or -1;
// the wanted name is not trimmed.
int FindField(const std::vector<xb::FieldDef>& fields, std::string_view name) {
  const std::string want = xb::cp852::Upper(name);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (xb::cp852::Upper(fields[i].name) == want) return static_cast<int>(i);
  }
  return -1;
}

xb::Status StructureError(std::string text) {
  return xb::Status::Error(xb::GenCode::kCorruption, 0, std::move(text), {}, "structure");
}

// Only spaces are trimmed, at both ends, before the name is uppercased.
std::string TrimmedUpper(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return xb::cp852::Upper(s.substr(b, e - b));
}

// The decimal point takes one position: N(10,2) has 7 integer digits, N(5,0) has 5.
int IntegerDigits(int len, int dec) { return dec > 0 ? len - dec - 1 : len; }

// Widening a numeric field never gives up what the file could hold: the
// result keeps the larger integer part and the larger decimals of the two.
void WidenNumeric(xb::FieldDef* f, int want_len, int want_dec) {
  // Example: an existing N(8,2) (5 integer digits) asked for N(6,3) (2 digits) keeps dec 3 and
  // digits 5, so len 5+3+1 = 9, giving N(9,3); above kMaxNumericWidth the wanted width and
  // decimals are taken as given.
  const int dec = std::max<int>(f->dec, want_dec);
  const int digits = std::max(IntegerDigits(f->len, f->dec), IntegerDigits(want_len, want_dec));
  const int len = digits + (dec > 0 ? dec + 1 : 0);
  if (len <= static_cast<int>(xb::dbf::kMaxNumericWidth)) {
    f->len = static_cast<uint16_t>(len);
    f->dec = static_cast<uint8_t>(dec);
  } else {
    f->len = static_cast<uint16_t>(want_len);
    f->dec = static_cast<uint8_t>(want_dec);
  }
}

}  // namespace

void SetRebuildProbe(RebuildProbe probe) { g_probe = probe; }

// --- structure comparison -------------------------------------------------

xb::Result<StructureChange> CompareStructure(const std::vector<xb::FieldDef>& existing,
                                             const std::vector<FieldSpec>& dictionary, bool exact) {
  StructureChange out;
  out.fields = existing;
  for (const FieldSpec& spec : dictionary) {
    int width = spec.width;
    int dec = spec.dec;
    // A field the list added earlier in this pass counts as well: an old
    // line file gains KONTOPRZEC and then KONTO4 of the same width.
    if (!spec.width_as.empty()) {
      // References resolve against out.fields, so they see widths already added or changed earlier
      // in this same loop.
      const int i = FindField(out.fields, spec.width_as);
      if (i < 0) return StructureError(console::Text("Błędne odwołanie do pola ") + spec.width_as + " (LEN)");
      width = out.fields[static_cast<size_t>(i)].len;
    }
    if (!spec.dec_as.empty()) {
      const int i = FindField(out.fields, spec.dec_as);
      if (i < 0) return StructureError(console::Text("Błędne odwołanie do pola ") + spec.dec_as + " (DEC)");
      dec = out.fields[static_cast<size_t>(i)].dec;
    }
    // Existing fields the dictionary does not name keep their place and definition.
    const std::string name = TrimmedUpper(spec.name);
    const int at = FindField(out.fields, name);
    // A missing field goes to the end, with any referenced width; its rule is stored under that
    // last index.
    if (at < 0) {
      xb::FieldDef f;
      f.name = name;
      f.type = spec.type;
      f.len = static_cast<uint16_t>(width);
      f.dec = static_cast<uint8_t>(dec);
      out.fields.push_back(f);
      if (spec.rule) out.rules.push_back({out.fields.size() - 1, spec.rule});
      out.needed = true;
      continue;
    }
    xb::FieldDef& f = out.fields[static_cast<size_t>(at)];
    // The existing field's type is kept, so N stays N even where the dictionary says F.
    const bool same_type = f.type == spec.type || (IsNumeric(f.type) && IsNumeric(spec.type));
    if (!same_type) return StructureError(console::Text("Niezgodność typu pola ") + name + console::Text(" z wzorcem"));
    // Exact mode sets the dictionary width even when it is narrower, and records no rule for the
    // field.
    if (exact) {
      if (f.len != width || f.dec != dec) {
        f.len = static_cast<uint16_t>(width);
        f.dec = static_cast<uint8_t>(dec);
        out.needed = true;
      }
      continue;
    }
    // Otherwise a field only grows; a text field takes the larger width and keeps its decimals.
    if (f.len < width || f.dec < dec) {
      if (IsNumeric(f.type)) {
        WidenNumeric(&f, width, dec);
      } else {
        f.len = static_cast<uint16_t>(std::max<int>(f.len, width));
      }
      // A rule is recorded only for a field that was actually widened.
      if (spec.rule) out.rules.push_back({static_cast<size_t>(at), spec.rule});
      out.needed = true;
    }
  }
  return out;
}

// Fields are built in dictionary order, so index i in fields is spec i, which the reference check
// below relies on.
xb::Result<std::vector<xb::FieldDef>> CreationStructure(const std::vector<FieldSpec>& dictionary) {
  std::vector<xb::FieldDef> fields;
  for (const FieldSpec& spec : dictionary) {
    xb::FieldDef f;
    f.name = TrimmedUpper(spec.name);
    f.type = spec.type;
    f.len = static_cast<uint16_t>(spec.width);
    f.dec = static_cast<uint8_t>(spec.dec);
    fields.push_back(f);
  }
  // Widths given by other fields come from the list itself.
  for (size_t k = 0; k < dictionary.size(); ++k) {
    const FieldSpec& spec = dictionary[k];
    if (!spec.width_as.empty()) {
      const int i = FindField(fields, spec.width_as);
      // A reference to a field that itself takes its width by reference is refused: A with LEN of
      // B and B with LEN of C fails at A, so the result never depends on order.
      if (i < 0 || !dictionary[static_cast<size_t>(i)].width_as.empty())
        return StructureError(console::Text("Błędne odwołanie do pola ") + spec.width_as + " (LEN)");
      fields[k].len = fields[static_cast<size_t>(i)].len;
    }
    if (!spec.dec_as.empty()) {
      const int i = FindField(fields, spec.dec_as);
      if (i < 0 || !dictionary[static_cast<size_t>(i)].dec_as.empty())
        return StructureError(console::Text("Błędne odwołanie do pola ") + spec.dec_as + " (DEC)");
      fields[k].dec = fields[static_cast<size_t>(i)].dec;
    }
  }
  return fields;
}

// --- the rebuild ----------------------------------------------------------

namespace {

// The new record as the value rules see it.
class NewRecord : public RuleRecord {
 public:
  // Get reads the record just appended to the new file, so a rule sees copied values and what
  // earlier rules wrote; Had asks only whether the old file had the field.
  NewRecord(xb::Table& fresh, const xb::Table& old) : fresh_(fresh), old_(old) {}
  xb::Value Get(std::string_view field) const override { return fresh_.Get(field); }
  bool Had(std::string_view field) const override { return old_.FieldIndex(field) >= 0; }

 private:
  xb::Table& fresh_;
  const xb::Table& old_;
};

// How one field of the new file is filled from the old record.
struct FieldCopy {
  int from = -1;  // field of the old file; -1: new, stays blank
  int to = 0;
  enum Kind { kRaw, kNumber, kMemo } kind = kRaw;
};

std::vector<FieldCopy> PlanCopy(const xb::Table& old, const xb::Table& fresh) {
  std::vector<FieldCopy> plan;
  const auto& to = fresh.fields();
  for (size_t j = 0; j < to.size(); ++j) {
    FieldCopy c;
    c.to = static_cast<int>(j);
    c.from = old.FieldIndex(to[j].name);
    // Fields the old file lacks get no entry, so every FieldCopy in the plan has from >= 0 and
    // those fields keep what Append gave them.
    if (c.from < 0) continue;
    const xb::FieldDef& f = old.fields()[static_cast<size_t>(c.from)];
    // A memo target is copied as text, because its stored bytes point into the old memo file.
    if (to[j].type == 'M') c.kind = FieldCopy::kMemo;
    else if (IsNumeric(to[j].type) && (f.len != to[j].len || f.dec != to[j].dec)) c.kind = FieldCopy::kNumber;
    plan.push_back(c);
  }
  return plan;
}

// An empty range counts as blank.
bool Blank(std::string_view bytes) { return bytes.find_first_not_of(' ') == std::string_view::npos; }

// Reads the current record of `old` and writes the record just appended to `fresh`.
xb::Status CopyRecord(xb::Table& old, xb::Table& fresh, const std::vector<FieldCopy>& plan) {
  for (const FieldCopy& c : plan) {
    const std::string_view bytes = old.FieldBytes(c.from);
    switch (c.kind) {
      case FieldCopy::kRaw:
        // Same kind of field: the bytes as stored (a wider text is padded).
        XB_RETURN_IF_ERROR(fresh.PutRaw(c.to, bytes));
        break;
      case FieldCopy::kNumber:
        // A blank number stays blank, one that overflowed its old width
        // stays marked; every other is written at the new width.
        if (Blank(bytes)) break;
        // Any '*' marks the whole new field: "****" in N(4) becomes eight '*' in N(8).
        if (bytes.find('*') != std::string_view::npos) {
          XB_RETURN_IF_ERROR(fresh.PutRaw(c.to, std::string(fresh.fields()[static_cast<size_t>(c.to)].len, '*')));
          break;
        }
        XB_RETURN_IF_ERROR(fresh.Put(c.to, xb::Value::Num(old.GetNumber(c.from))));
        break;
      case FieldCopy::kMemo: {
        if (Blank(bytes)) break;
        // A memo whose text is empty is not written.
        auto text = old.GetMemo(c.from);
        if (!text.ok()) return text.status();
        if (!text->empty()) XB_RETURN_IF_ERROR(fresh.Put(c.to, xb::Value::Memo(std::move(*text))));
        break;
      }
    }
  }
  return xb::Status::Ok();
}

// Rules run in the order of change.rules; a nil result leaves the field as copied, and a longer
// text for a C field is cut: 12 characters into C(10) keep the first 10.
xb::Status ApplyRules(xb::Table& old, xb::Table& fresh, const StructureChange& change) {
  const NewRecord record(fresh, old);
  for (const StructureChange::Rule& r : change.rules) {
    const xb::FieldDef& f = fresh.fields()[r.field];
    xb::Value v = r.rule(record, f.name);
    if (v.is_nil()) continue;
    if (v.is_char() && f.type == 'C' && v.str().size() > f.len) v.mutable_str().resize(f.len);
    XB_RETURN_IF_ERROR(fresh.Put(static_cast<int>(r.field), v));
  }
  return xb::Status::Ok();
}

// Writes the new table at `path` from the old one and flushes it to disk.
xb::Status WriteNewTable(shell::Session& session, xb::Table& old, const StructureChange& change,
                         const std::string& path, std::string_view shown_name) {
  XB_RETURN_IF_ERROR(xb::Table::Create(path, change.fields));
  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kExclusive;
  opts.alias = "S_DBFOPEN";
  auto opened = xb::Table::Open(path, opts);
  if (!opened.ok()) return opened.status();
  xb::Table& fresh = **opened;
  const std::vector<FieldCopy> plan = PlanCopy(old, fresh);

  const uint32_t count = old.RecCount();
  // Progress every count/40 records, at least 1: 1000 records update every 25, 30 records every
  // one; with 0 records the loop does not run.
  const uint32_t every = std::max<uint32_t>(1, count / 40);
  const std::string title = console::Text("Reorganizacja zbioru.");
  session.io().Progress(title, shown_name, count, 0);
  bool first = true;
  for (uint32_t r = 1; r <= count; ++r) {
    XB_RETURN_IF_ERROR(old.GoTo(r));
    // Deleted records are not copied, so record numbers of later ones can shift down in the new
    // file.
    if (!old.Deleted()) {
      XB_RETURN_IF_ERROR(fresh.Append());
      XB_RETURN_IF_ERROR(CopyRecord(old, fresh, plan));
      XB_RETURN_IF_ERROR(ApplyRules(old, fresh, change));
      // The first copied record is flushed before the "copying" probe, so the new file holds data
      // on disk at that step.
      if (first) {
        XB_RETURN_IF_ERROR(fresh.Flush());
        Probe("copying");
        first = false;
      }
    }
    if (r % every == 0 || r == count) session.io().Progress(title, shown_name, count, r);
  }
  XB_RETURN_IF_ERROR(fresh.Commit());
  return fresh.Close();
}

}  // namespace

xb::Status RebuildTable(shell::Session& session, xb::Table& old, const StructureChange& change,
                        const std::vector<std::string>& index_files, std::string_view shown_name) {
  const std::string table_path = old.path();
  const std::string dir = DirName(table_path);
  const auto has_memo = [](const std::vector<xb::FieldDef>& fields) {
    return std::any_of(fields.begin(), fields.end(), [](const xb::FieldDef& f) { return f.type == 'M'; });
  };
  const bool new_memo = has_memo(change.fields);
  // The memo file name is resolved without regard to case before it is claimed.
  const std::string memo_path = xb::ResolvePathCi(WithExtension(table_path, "DBT"));

  // The memo file is named to the journal only when the new layout has a memo field.
  auto journal = RebuildJournal::Claim(dir, BaseName(table_path), new_memo ? BaseName(memo_path) : "");
  if (!journal.ok()) return AsFileOpError(journal.status());

  xb::Status s = WriteNewTable(session, old, change, journal->stem() + ".DBF", shown_name);
  // The directory is synced so the new file's entry is on disk before any replace starts.
  if (s.ok()) s = SyncDirectory(dir);
  if (!s.ok()) {
    (void)journal->Discard();
    session.io().EndProgress();
    return s;
  }
  Probe("written");

  bool replaced = false;
  // The given index files go as stale ones, and Probe reports the replace's own steps.
  s = xb::ReplaceTableFiles(*journal, {.table_path = table_path, .stale = index_files, .probe = Probe}, &replaced);
  // Progress ends on both the failure path above and here.
  session.io().EndProgress();
  return AsFileOpError(s);
}

// Hands the table path to xb::RecoverTableReplace and maps its error as RebuildTable does.
xb::Status RecoverRebuild(const std::string& table_path) {
  return AsFileOpError(xb::RecoverTableReplace(table_path));
}

}  // namespace data
