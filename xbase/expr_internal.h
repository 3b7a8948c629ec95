// The compiled form of an expression: a tree of nodes, each evaluating into
// a Value the caller owns.  Nodes keep scratch Values for their operands so
// that evaluating a key or a FOR condition per record allocates nothing
// beyond what the fields' own values need.  Because of that scratch state
// one compiled expression is evaluated by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/expr.h"
#include "xbase/status.h"
#include "xbase/value.h"

namespace xb::expr {

// Deepest tree the compiler builds; evaluation recurses once per level.
constexpr int kMaxDepth = 512;
// Longest text an expression may produce.
constexpr size_t kMaxString = 65535;

// Errors raised while evaluating, in the form the module's error handler
// shows: "Argument error" with the operator or function as the operation.
Status ArgError(std::string_view operation);
Status LimitError(std::string_view operation, size_t wanted);

// Setters that keep the string buffer of a scratch value, so that a value
// switching between text and other types does not reallocate per record.
void SetNum(Value* v, double n, int width = -1, int dec = -1);
void SetDate(Value* v, int32_t julian);
void SetLogical(Value* v, bool b);
// Makes `v` an empty character value and returns its buffer.
std::string& SetChar(Value* v);
// Makes a memo value a character one, keeping its text.
void ToChar(Value* v);

// Text comparison as the relational operators see it.  Unless `exact`, only
// as much of the left side as the right side has takes part ("abc" = "ab",
// "ab" < "ab "); with `exact`, trailing blanks do not count.  <0, 0, >0.
int CompareText(std::string_view a, std::string_view b, bool exact, bool collated);

class Node {
 public:
  explicit Node(int depth) : depth_(depth) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  virtual Status Eval(Value* out) const = 0;
  // Appends the record slices when this subtree is only character fields
  // joined by +; false otherwise.
  virtual bool CollectSlices(std::vector<Expr::Slice>* out) const {
    (void)out;
    return false;
  }
  int depth() const { return depth_; }

 private:
  const int depth_;
};
using NodePtr = std::unique_ptr<Node>;

int DepthOf(const std::vector<NodePtr>& nodes);

enum class BinOp {
  kAdd, kSub, kMul, kDiv, kMod, kPow,
  kEq, kExactEq, kNe, kLt, kGt, kLe, kGe, kIn,
  kAnd, kOr,
};
enum class UnOp { kNeg, kPlus, kNot };

NodePtr MakeConst(Value v);
NodePtr MakeName(std::unique_ptr<NameRef> ref);
NodePtr MakeUnary(UnOp op, NodePtr operand);
NodePtr MakeBinary(BinOp op, NodePtr left, NodePtr right);

// A call of a built-in function: the function sees its argument nodes (IIF
// evaluates only one branch) and a scratch value per argument.
class CallNode;
using BuiltinFn = Status (*)(const CallNode& call, Value* out);
struct BuiltinDef {
  const char* name;
  int min_args, max_args;
  BuiltinFn fn;
};
// nullptr when `upper_name` is not a built-in.
const BuiltinDef* FindBuiltin(std::string_view upper_name);

class CallNode : public Node {
 public:
  CallNode(const BuiltinDef* def, std::vector<NodePtr> args)
      : Node(DepthOf(args) + 1), def_(def), args_(std::move(args)), scratch_(args_.size()) {}
  Status Eval(Value* out) const override { return def_->fn(*this, out); }

  const char* name() const { return def_->name; }
  size_t argc() const { return args_.size(); }
  Status Arg(size_t i, Value* out) const { return args_[i]->Eval(out); }
  Value* scratch(size_t i) const { return &scratch_[i]; }

 private:
  const BuiltinDef* def_;
  std::vector<NodePtr> args_;
  mutable std::vector<Value> scratch_;
};

// Host functions, found by upper-case name; the entry stays alive while a
// compiled expression uses it even if the name is registered again.
struct HostEntry {
  std::string name;
  int min_args, max_args;
  HostFunction fn;
};
std::shared_ptr<const HostEntry> FindHost(std::string_view upper_name);
NodePtr MakeHostCall(std::shared_ptr<const HostEntry> entry, std::vector<NodePtr> args);

// The whole compiler: text to tree.
Result<NodePtr> Parse(std::string_view text, Binder* binder);

}  // namespace xb::expr
