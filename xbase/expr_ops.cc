// Operators of the expression language and the leaf nodes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "xbase/cp852.h"
#include "xbase/expr_internal.h"

namespace xb::expr {

// Argument errors carry gen code kArg and the operator or function name as the operation;
// LimitError below uses kLimit with the same sub code.
Status ArgError(std::string_view operation) {
  ErrorInfo e;
  e.subsystem = "EXPR";
  e.sub_code = sub::kExprArgType;
  e.gen_code = GenCode::kArg;
  e.operation = std::string(operation);
  e.description = "Argument error";
  return Status::Error(std::move(e));
}

Status LimitError(std::string_view operation, size_t wanted) {
  ErrorInfo e;
  e.subsystem = "EXPR";
  e.sub_code = sub::kExprArgType;
  e.gen_code = GenCode::kLimit;
  e.operation = std::string(operation);
  // Example: "String overflow: 70000 bytes, at most 65535".
  e.description = "String overflow: " + std::to_string(wanted) + " bytes, at most " +
                  std::to_string(kMaxString);
  return Status::Error(std::move(e));
}

namespace {

// Moves the string buffer out and back around a value reset, keeping its
// capacity for the next record.
template <typename Make>
void Reset(Value* v, Make make) {
  // The buffer is moved out, cleared and moved back after the new value is assigned, so its
  // capacity survives a change of type.
  std::string keep = std::move(v->mutable_str());
  keep.clear();
  *v = make();
  v->mutable_str() = std::move(keep);
}

}  // namespace

void SetNum(Value* v, double n, int width, int dec) {
  Reset(v, [&] { return Value::Num(n, width, dec); });
}
void SetDate(Value* v, int32_t julian) {
  Reset(v, [&] { return Value::Date(julian); });
}
void SetLogical(Value* v, bool b) {
  Reset(v, [&] { return Value::Logical(b); });
}
std::string& SetChar(Value* v) {
  // A value already of character type keeps its buffer without a reset; clearing happens either
  // way so callers append into an empty string.
  if (v->type() != Value::Type::kChar) Reset(v, [] { return Value::Char(std::string()); });
  v->mutable_str().clear();
  return v->mutable_str();
}
void ToChar(Value* v) {
  // The text is moved into the new character value, so a memo keeps its contents and buffer.
  if (v->type() == Value::Type::kChar) return;
  std::string keep = std::move(v->mutable_str());
  *v = Value::Char(std::move(keep));
}

int DepthOf(const std::vector<NodePtr>& nodes) {
  int d = 0;
  // An empty list gives depth 0, so a call without arguments has depth 1.
  for (const auto& n : nodes) d = std::max(d, n->depth());
  return d;
}

int CompareText(std::string_view a, std::string_view b, bool exact, bool collated) {
  if (!exact) {
    // Only as much of the left side as the right one has: "abc" = "ab".
    if (b.size() < a.size()) a = a.substr(0, b.size());
    return cp852::Compare(a, b, collated);
  }
  // With exact, the common prefix decides first; only then are the longer side's remaining bytes
  // held against blanks: "ab" and "ab  " are equal, "ab" against "abc" is less.
  const size_t n = std::min(a.size(), b.size());
  const int c = cp852::Compare(a.substr(0, n), b.substr(0, n), collated);
  if (c != 0 || a.size() == b.size()) return c;
  // The longer side's tail against the blanks the shorter one is padded with.
  const std::string_view tail = a.size() > n ? a.substr(n) : b.substr(n);
  const int sign = a.size() > n ? 1 : -1;
  const uint8_t* rank = cp852::CollationRank();
  // With collation the blank is taken by its rank too, so the tail is judged in the same order as
  // the prefix.
  const uint8_t blank = collated ? rank[static_cast<uint8_t>(' ')] : ' ';
  for (char ch : tail) {
    const uint8_t x = collated ? rank[static_cast<uint8_t>(ch)] : static_cast<uint8_t>(ch);
    if (x != blank) return x < blank ? -sign : sign;
  }
  return 0;
}

namespace {

class ConstNode final : public Node {
 public:
  explicit ConstNode(Value v) : Node(1), value_(std::move(v)) {}
  Status Eval(Value* out) const override {
    *out = value_;
    return Status::Ok();
  }

 private:
  const Value value_;
};

class NameNode final : public Node {
 public:
  explicit NameNode(std::unique_ptr<NameRef> ref) : Node(1), ref_(std::move(ref)) {}
  Status Eval(Value* out) const override {
    *out = ref_->Get();
    return Status::Ok();
  }
  bool CollectSlices(std::vector<Expr::Slice>* out) const override {
    Expr::Slice s{};
    // A name whose reference yields no slice, such as a non-character field, makes the whole
    // expression unfit for AsSlices.
    if (!ref_->Slice(&s.base, &s.offset, &s.len)) return false;
    out->push_back(s);
    return true;
  }

 private:
  const std::unique_ptr<NameRef> ref_;
};

class UnaryNode final : public Node {
 public:
  UnaryNode(UnOp op, NodePtr operand) : Node(operand->depth() + 1), op_(op), operand_(std::move(operand)) {}
  Status Eval(Value* out) const override {
    XB_RETURN_IF_ERROR(operand_->Eval(out));
    switch (op_) {
      case UnOp::kNeg:
        if (!out->is_num()) return ArgError("-");
        SetNum(out, -out->num(), out->width(), out->dec());
        return Status::Ok();
      case UnOp::kPlus:
        if (!out->is_num()) return ArgError("+");
        // Unary plus only checks the type and passes the value on.
        return Status::Ok();
      case UnOp::kNot:
        if (!out->is_logical()) return ArgError(".NOT.");
        SetLogical(out, !out->logical());
        return Status::Ok();
    }
    return Status::Ok();
  }

 private:
  const UnOp op_;
  const NodePtr operand_;
};

// .AND. and .OR. evaluate the right side only when it decides.
class LogicalNode final : public Node {
 public:
  LogicalNode(bool is_and, NodePtr l, NodePtr r)
      : Node(std::max(l->depth(), r->depth()) + 1), is_and_(is_and), l_(std::move(l)), r_(std::move(r)) {}
  Status Eval(Value* out) const override {
    const char* op = is_and_ ? ".AND." : ".OR.";
    XB_RETURN_IF_ERROR(l_->Eval(out));
    if (!out->is_logical()) return ArgError(op);
    // The left value decides when it is false for .AND. or true for .OR.; it is then the result,
    // and the right side is neither evaluated nor type-checked.
    if (out->logical() != is_and_) return Status::Ok();
    XB_RETURN_IF_ERROR(r_->Eval(out));
    if (!out->is_logical()) return ArgError(op);
    return Status::Ok();
  }

 private:
  const bool is_and_;
  const NodePtr l_, r_;
};

const char* OpName(BinOp op) {
  switch (op) {
    case BinOp::kAdd: return "+";
    case BinOp::kSub: return "-";
    case BinOp::kMul: return "*";
    case BinOp::kDiv: return "/";
    case BinOp::kMod: return "%";
    case BinOp::kPow: return "**";
    case BinOp::kEq: return "=";
    case BinOp::kExactEq: return "==";
    case BinOp::kNe: return "!=";
    case BinOp::kLt: return "<";
    case BinOp::kGt: return ">";
    case BinOp::kLe: return "<=";
    case BinOp::kGe: return ">=";
    case BinOp::kIn: return "$";
    case BinOp::kAnd: return ".AND.";
    case BinOp::kOr: return ".OR.";
  }
  return "?";
}

// A sum or difference carries the larger decimals of both sides, never below 0.
int MaxDec(const Value& a, const Value& b) { return std::max({a.dec(), b.dec(), 0}); }

// A date moved by a number of days; fractions of a day are dropped.
int32_t AddDays(int32_t julian, double days) {
  const double r = static_cast<double>(julian) + std::trunc(days);
  // A result of 0 or less, at or past the int32 limit, or NaN, which fails both comparisons,
  // becomes date 0. Example: 2451545 plus 1.7 days is 2451546.
  if (!(r > 0 && r < 2147483647.0)) return 0;
  return static_cast<int32_t>(r);
}

class BinaryNode final : public Node {
 public:
  BinaryNode(BinOp op, NodePtr l, NodePtr r)
      : Node(std::max(l->depth(), r->depth()) + 1), op_(op), l_(std::move(l)), r_(std::move(r)) {}

  Status Eval(Value* out) const override {
    XB_RETURN_IF_ERROR(l_->Eval(out));
    // The right side goes into the node's own scratch so the left result in `out` survives; this
    // mutable member is one reason a compiled tree must not run on two threads at once.
    XB_RETURN_IF_ERROR(r_->Eval(&right_));
    const Value& b = right_;
    switch (op_) {
      case BinOp::kAdd: return Add(out, b);
      case BinOp::kSub: return Sub(out, b);
      case BinOp::kMul:
      case BinOp::kDiv:
      case BinOp::kMod:
      case BinOp::kPow: return Arith(out, b);
      case BinOp::kIn: {
        if (!out->is_char() || !b.is_char()) return ArgError("$");
        const bool found = !out->str().empty() && b.str().find(out->str()) != std::string::npos;
        SetLogical(out, found);
        return Status::Ok();
      }
      default: return Compare(out, b);
    }
  }

  bool CollectSlices(std::vector<Expr::Slice>* out) const override {
    // Only a chain of + whose leaves all give slices qualifies; slices the left side appended stay
    // in `out` when the right side fails.
    return op_ == BinOp::kAdd && l_->CollectSlices(out) && r_->CollectSlices(out);
  }

 private:
  Status Add(Value* a, const Value& b) const {
    if (a->is_num() && b.is_num()) {
      SetNum(a, a->num() + b.num(), -1, MaxDec(*a, b));
    } else if (a->is_char() && b.is_char()) {
      // The length is checked before any byte is appended, so an overlong sum leaves `a` as it
      // was.
      const size_t total = a->str().size() + b.str().size();
      if (total > kMaxString) return LimitError("+", total);
      ToChar(a);
      a->mutable_str().append(b.str());
    } else if (a->is_date() && b.is_num()) {
      SetDate(a, AddDays(a->date(), b.num()));
    } else if (a->is_num() && b.is_date()) {
      SetDate(a, AddDays(b.date(), a->num()));
    } else {
      return ArgError("+");
    }
    return Status::Ok();
  }

  Status Sub(Value* a, const Value& b) const {
    if (a->is_num() && b.is_num()) {
      SetNum(a, a->num() - b.num(), -1, MaxDec(*a, b));
    } else if (a->is_char() && b.is_char()) {
      // The left side's trailing blanks move to the end of the result.
      const size_t total = a->str().size() + b.str().size();
      if (total > kMaxString) return LimitError("-", total);
      ToChar(a);
      std::string& s = a->mutable_str();
      // Example: "ab  " - "cd" keeps "ab", appends "cd" and then the two blanks, giving "abcd  ";
      // an all-blank left side keeps 0 bytes.
      const size_t kept = s.find_last_not_of(' ') + 1;  // npos + 1 == 0
      const size_t blanks = s.size() - kept;
      s.resize(kept);
      s.append(b.str());
      s.append(blanks, ' ');
    } else if (a->is_date() && b.is_num()) {
      SetDate(a, AddDays(a->date(), -b.num()));
    } else if (a->is_date() && b.is_date()) {
      // Date minus date is the number of days between them, without decimals.
      SetNum(a, static_cast<double>(a->date()) - static_cast<double>(b.date()), -1, 0);
    } else {
      return ArgError("-");
    }
    return Status::Ok();
  }

  Status Arith(Value* a, const Value& b) const {
    if (!a->is_num() || !b.is_num()) return ArgError(OpName(op_));
    const double x = a->num(), y = b.num();
    switch (op_) {
      case BinOp::kMul:
        // Example: 1.5 (1 decimal) times 2.25 (2 decimals) carries 3; division and power carry at
        // least 2, and division or modulus by 0 gives 0.
        SetNum(a, x * y, -1, std::max(a->dec(), 0) + std::max(b.dec(), 0));
        break;
      case BinOp::kDiv:
        SetNum(a, y == 0 ? 0.0 : x / y, -1, std::max(MaxDec(*a, b), 2));
        break;
      case BinOp::kMod:
        SetNum(a, y == 0 ? 0.0 : std::fmod(x, y), -1, MaxDec(*a, b));
        break;
      default:
        SetNum(a, std::pow(x, y), -1, std::max(MaxDec(*a, b), 2));
        break;
    }
    return Status::Ok();
  }

  Status Compare(Value* a, const Value& b) const {
    int c = 0;
    bool equal_only = false;  // true when only = == != can be answered
    if (a->is_char() && b.is_char()) {
      // == on text compares the bytes whole, without the EXACT setting or the prefix rule.
      if (op_ == BinOp::kExactEq) {
        SetLogical(a, a->str() == b.str());
        return Status::Ok();
      }
      const Settings& s = GetSettings();
      // Collation is used only for ordering operators; = and != compare without it.
      const bool ordering = op_ != BinOp::kEq && op_ != BinOp::kNe;
      c = CompareText(a->str(), b.str(), s.exact, ordering && s.collate_pl852);
    } else if (a->is_num() && b.is_num()) {
      c = a->num() < b.num() ? -1 : (a->num() > b.num() ? 1 : 0);
    } else if (a->is_date() && b.is_date()) {
      c = a->date() < b.date() ? -1 : (a->date() > b.date() ? 1 : 0);
    } else if (a->is_logical() && b.is_logical()) {
      c = static_cast<int>(a->logical()) - static_cast<int>(b.logical());
    } else if (a->is_nil() || b.is_nil()) {
      // With a nil on either side only equality can be answered: nil = nil is true, nil against
      // anything else is false, and an ordering operator is an argument error.
      equal_only = true;
      c = a->is_nil() && b.is_nil() ? 0 : 1;
    } else {
      return ArgError(OpName(op_));
    }
    bool r;
    switch (op_) {
      case BinOp::kEq:
      case BinOp::kExactEq: r = c == 0; break;
      case BinOp::kNe: r = c != 0; break;
      case BinOp::kLt: r = c < 0; break;
      case BinOp::kGt: r = c > 0; break;
      case BinOp::kLe: r = c <= 0; break;
      case BinOp::kGe: r = c >= 0; break;
      default: return ArgError(OpName(op_));
    }
    if (equal_only && op_ != BinOp::kEq && op_ != BinOp::kExactEq && op_ != BinOp::kNe)
      return ArgError(OpName(op_));
    SetLogical(a, r);
    return Status::Ok();
  }

  const BinOp op_;
  const NodePtr l_, r_;
  mutable Value right_;
};

class HostCallNode final : public Node {
 public:
  HostCallNode(std::shared_ptr<const HostEntry> entry, std::vector<NodePtr> args)
      : Node(DepthOf(args) + 1), entry_(std::move(entry)), args_(std::move(args)), values_(args_.size()) {}
  Status Eval(Value* out) const override {
    // All arguments are evaluated before the call; the first failing one stops it.
    for (size_t i = 0; i < args_.size(); ++i) XB_RETURN_IF_ERROR(args_[i]->Eval(&values_[i]));
    try {
      // The host sees the argument values in call order, and any exception it throws becomes an
      // argument error naming the function.
      return entry_->fn(std::span<const Value>(values_.data(), values_.size()), out);
    } catch (...) {
      // A host function must not take the evaluator down with it.
      return ArgError(entry_->name);
    }
  }

 private:
  const std::shared_ptr<const HostEntry> entry_;
  const std::vector<NodePtr> args_;
  mutable std::vector<Value> values_;
};

}  // namespace

NodePtr MakeConst(Value v) { return std::make_unique<ConstNode>(std::move(v)); }
NodePtr MakeName(std::unique_ptr<NameRef> ref) { return std::make_unique<NameNode>(std::move(ref)); }
NodePtr MakeUnary(UnOp op, NodePtr operand) { return std::make_unique<UnaryNode>(op, std::move(operand)); }
NodePtr MakeBinary(BinOp op, NodePtr left, NodePtr right) {
  // .AND. and .OR. get a node of their own so that they can skip the right side.
  if (op == BinOp::kAnd || op == BinOp::kOr)
    return std::make_unique<LogicalNode>(op == BinOp::kAnd, std::move(left), std::move(right));
  return std::make_unique<BinaryNode>(op, std::move(left), std::move(right));
}
NodePtr MakeHostCall(std::shared_ptr<const HostEntry> entry, std::vector<NodePtr> args) {
  return std::make_unique<HostCallNode>(std::move(entry), std::move(args));
}

}  // namespace xb::expr
