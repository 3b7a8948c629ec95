/*
 * Holds the process-wide engine settings and the host function registry, and wraps a parsed node
 * tree as a compiled Expr. RegisterFunction stores entries under their upper-cased name and
 * FindHost looks them up under the same mutex, handing out shared ownership so that a compiled
 * call keeps its entry. Compile parses the text with the binder and keeps both the text and the
 * tree in Impl. Eval and EvalBool run the tree and fail with a not-compiled error when there is no
 * Impl, as in a default-constructed or moved-from Expr.
 */
#include "xbase/expr.h"

#include <map>
#include <mutex>

#include "xbase/expr_internal.h"

namespace xb {

Settings& GetSettings() {
  static Settings settings;
  return settings;
}

namespace expr {
namespace {

struct HostRegistry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const HostEntry>, std::less<>> by_name;
};

HostRegistry& Registry() {
  static HostRegistry* r = new HostRegistry();  // never destroyed: used until exit
  return *r;
}

// Only ASCII a to z are folded; every other byte, code page letters included, is kept as it is.
std::string UpperName(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

}  // namespace

std::shared_ptr<const HostEntry> FindHost(std::string_view upper_name) {
  HostRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.by_name.find(upper_name);
  return it == r.by_name.end() ? nullptr : it->second;
}

}  // namespace expr

void RegisterFunction(std::string_view name, int min_args, int max_args, HostFunction fn) {
  auto entry = std::make_shared<expr::HostEntry>();
  entry->name = expr::UpperName(name);
  entry->min_args = min_args;
  entry->max_args = max_args;
  entry->fn = std::move(fn);
  expr::HostRegistry& r = expr::Registry();
  std::lock_guard<std::mutex> lock(r.mu);
  // A second registration under the same name replaces the map entry, while nodes already compiled
  // keep the old entry alive through their shared pointer.
  r.by_name[entry->name] = std::move(entry);
}

struct Expr::Impl {
  std::string text;
  expr::NodePtr root;
  mutable Value scratch;  // EvalBool's result
};

Expr::Expr() = default;
Expr::~Expr() = default;
Expr::Expr(Expr&&) noexcept = default;
Expr& Expr::operator=(Expr&&) noexcept = default;

Result<Expr> Expr::Compile(std::string_view text, Binder* binder) {
  Result<expr::NodePtr> root = expr::Parse(text, binder);
  if (!root.ok()) return root.status();
  Expr e;
  e.impl_ = std::make_unique<Impl>();
  e.impl_->text = std::string(text);
  e.impl_->root = std::move(root).value();
  return e;
}

namespace {
Status NotCompiled() {
  ErrorInfo e;
  e.subsystem = "EXPR";
  e.gen_code = GenCode::kArg;
  e.sub_code = sub::kExprSyntax;
  e.description = "expression was not compiled";
  return Status::Error(std::move(e));
}
}  // namespace

Status Expr::Eval(Value* out) const {
  if (!impl_) return NotCompiled();
  return impl_->root->Eval(out);
}

Status Expr::EvalBool(bool* out) const {
  if (!impl_) return NotCompiled();
  // Evaluating into the kept scratch value reuses its string buffer across calls; this shared
  // state is why one Expr must not be evaluated by two threads at once.
  Value& v = impl_->scratch;
  XB_RETURN_IF_ERROR(impl_->root->Eval(&v));
  if (!v.is_logical()) {
    ErrorInfo e;
    e.subsystem = "EXPR";
    e.gen_code = GenCode::kDataType;
    e.sub_code = sub::kExprArgType;
    e.operation = impl_->text;
    e.description = std::string("condition gives type ") + v.type_letter() + ", not L";
    return Status::Error(std::move(e));
  }
  *out = v.logical();
  return Status::Ok();
}

const std::string& Expr::text() const {
  static const std::string empty;
  return impl_ ? impl_->text : empty;
}

bool Expr::valid() const { return impl_ != nullptr; }

bool Expr::AsSlices(std::vector<Slice>* out) const {
  out->clear();
  // The list is cleared again on failure because CollectSlices may already have appended slices
  // before it met a node that is not a character field.
  if (!impl_ || !impl_->root->CollectSlices(out)) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace xb
