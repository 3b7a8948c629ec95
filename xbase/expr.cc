#include "xbase/expr.h"

namespace xb {

Settings& GetSettings() {
  static Settings s;
  return s;
}

void RegisterFunction(std::string_view, int, int, HostFunction) {}

struct Expr::Impl {
  std::string text;
};

Expr::Expr() = default;
Expr::~Expr() = default;
Expr::Expr(Expr&&) noexcept = default;
Expr& Expr::operator=(Expr&&) noexcept = default;

Result<Expr> Expr::Compile(std::string_view text, Binder*) {
  return Status::Error(GenCode::kSyntax, sub::kExprSyntax,
                       "expression compiler not available yet: " + std::string(text));
}

Status Expr::Eval(Value*) const {
  return Status::Error(GenCode::kSyntax, sub::kExprSyntax, "empty expression");
}

Status Expr::EvalBool(bool*) const {
  return Status::Error(GenCode::kSyntax, sub::kExprSyntax, "empty expression");
}

const std::string& Expr::text() const {
  static const std::string empty;
  return impl_ ? impl_->text : empty;
}

bool Expr::valid() const { return impl_ != nullptr; }

bool Expr::AsSlices(std::vector<Slice>*) const { return false; }

}  // namespace xb
