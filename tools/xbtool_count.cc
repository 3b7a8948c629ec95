// count: how many records satisfy a condition, in natural or index order.
// The administrator's quick question ("how many cards of warehouse 001?"),
// and a like-for-like pass to time the engine against other programs on the
// same file.
#include <iostream>

#include "tools/xbtool.h"
#include "xbase/os_file.h"

namespace xbtool {

namespace {

struct CountArgs {
  std::string table;
  std::string index;  // empty: natural order
  std::string for_expr;
  bool shared = false;
};

bool Parse(const Args& args, CountArgs* out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--shared") {
      out->shared = true;
    } else if ((a == "--index" || a == "--for") && i + 1 < args.size()) {
      (a == "--index" ? out->index : out->for_expr) = args[++i];
    } else if (!a.empty() && a[0] != '-' && out->table.empty()) {
      out->table = a;
    } else {
      return false;
    }
  }
  return !out->table.empty();
}

}  // namespace

int CmdCount(const Args& args) {
  CountArgs c;
  if (!Parse(args, &c)) return Usage("count");
  // Exclusive unless asked: a count that others change meanwhile answers
  // nothing in particular.  Shared, records are read under the usual rules.
  auto opened = OpenTable(c.table, c.shared ? xb::ShareMode::kShared : xb::ShareMode::kExclusive,
                          /*read_only=*/true);
  if (!opened.ok()) return Fail(opened.status());
  xb::Table& t = **opened;
  if (!c.index.empty()) {
    xb::Status st = t.OpenIndex(xb::ResolvePathCi(c.index));
    if (!st.ok()) return Fail(st);
  }
  xb::Expr cond;
  if (!c.for_expr.empty()) {
    auto compiled = t.Compile(c.for_expr);
    if (!compiled.ok()) return Fail(compiled.status());
    cond = std::move(*compiled);
  }
  uint64_t count = 0;
  xb::Status st;
  for (st = t.GoTop(); st.ok() && !t.Eof(); st = t.Skip(1)) {
    bool take = true;
    if (cond.valid()) {
      st = cond.EvalBool(&take);
      if (!st.ok()) break;
    }
    if (take) ++count;
  }
  if (!st.ok()) return Fail(st);
  std::cout << count << "\n";
  st = t.Close();
  return st.ok() ? kExitOk : Fail(st);
}

}  // namespace xbtool
