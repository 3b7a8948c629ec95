// Text to tree: the lexer and a recursive-descent parser with the operator
// precedence of xBase, lowest first:
//   .OR.   .AND.   .NOT. !   relational (= == != <> # < > <= >= $)
//   + -    * / %   ** ^      unary + -
#include <cctype>
#include <string>

#include "xbase/expr_internal.h"
#include "xbase/numfmt.h"

namespace xb::expr {

namespace {

// Token kinds. kNot covers both ".NOT." and "!", kNe covers "#", "!=" and "<>", and kPow covers
// "**" and "^", so the grammar never sees the spelling.
enum class Tok {
  kEnd, kNum, kStr, kIdent, kArrow, kLParen, kRParen, kComma,
  kPlus, kMinus, kStar, kSlash, kPercent, kPow,
  kEq, kEqEq, kNe, kLt, kGt, kLe, kGe, kDollar,
  kNot, kAnd, kOr, kTrue, kFalse,
};

// One lexed token. text is a view into the parsed text and is set only for identifiers and
// strings. num and dec are set only for kNum, where dec counts the digits after the point, capped
// at kMaxNumDec.
struct Token {
  Tok kind = Tok::kEnd;
  size_t pos = 0;          // byte offset in the text
  std::string_view text;   // identifier (not yet upper-cased) or string body
  double num = 0;
  int dec = 0;
};

// Deepest nesting of parentheses, calls and prefix operators the parser
// follows before giving up (it recurses once per level).
constexpr int kMaxNesting = 200;

// The cast to unsigned char keeps bytes above 0x7F, which arrive as negative chars, inside the
// range the <cctype> functions accept.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Upper-cases byte by byte with std::toupper, so under the default C locale only ASCII letters
// change. Names, aliases and dot words are all compared in this form.
std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Keeps one token of lookahead in tok_, with next_ the offset just past it. Each Parse* method is
// entered with tok_ on the first token of its construct and returns with tok_ on the first token
// after it. An error stops the parse at once.
class Parser {
 public:
  Parser(std::string_view text, Binder* binder) : text_(text), binder_(binder) {}

  // Primes the lookahead, rejects text that is empty or only whitespace, and then insists that
  // every token is consumed. For "1)", the ')' is reported at position 2.
  Result<NodePtr> ParseAll() {
    XB_RETURN_IF_ERROR(Advance());
    if (tok_.kind == Tok::kEnd) return SyntaxError("empty expression");
    NodePtr root;
    XB_RETURN_IF_ERROR(ParseOr(&root));
    if (tok_.kind != Tok::kEnd) return SyntaxError("unexpected " + Describe(tok_));
    return root;
  }

 private:
  // ---- errors ----

  Status ErrorAt(size_t pos, GenCode gen, int sub_code, const std::string& what) const {
    ErrorInfo e;
    e.subsystem = "EXPR";
    e.gen_code = gen;
    e.sub_code = sub_code;
    e.operation = "compile";
    // Positions are reported 1-based. The end of "1 +" is offset 3 and shows as "position 4".
    e.description = what + " at position " + std::to_string(pos + 1) + " in \"" + std::string(text_) + "\"";
    return Status::Error(std::move(e));
  }
  Status SyntaxError(const std::string& what) const {
    // Always points at the start of the current token, or at the text length when the lexer has
    // reached the end.
    return ErrorAt(tok_.pos, GenCode::kSyntax, sub::kExprSyntax, "Syntax error: " + what);
  }
  std::string Describe(const Token& t) const {
    if (t.kind == Tok::kEnd) return "end of expression";
    // Quotes at most 12 bytes from the token start and stops early at whitespace or at the end of
    // the text, but always takes at least one byte. In "a .XOR. b" the quoted part is '.XOR.'.
    size_t end = t.pos + 1;
    while (end < text_.size() && end < t.pos + 12 && !std::isspace(static_cast<unsigned char>(text_[end]))) ++end;
    return "'" + std::string(text_.substr(t.pos, end - t.pos)) + "'";
  }

  // ---- lexer ----

  Status Advance() {
    // Only space, tab, CR and LF count as whitespace here. Other control bytes reach the switch
    // below and become "unexpected character" errors.
    size_t i = next_;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\r' || text_[i] == '\n')) ++i;
    // Resets every field so no text or number from the previous token carries over. pos is set
    // before the end check so that an error at the end reports the text length; "FIELD->" fails at
    // position 8.
    tok_ = Token{};
    tok_.pos = i;
    if (i >= text_.size()) {
      next_ = i;
      return Status::Ok();
    }
    const char c = text_[i];
    // Past the end '\0' stands in for the next byte, and no two-byte operator tested below matches
    // it.
    const char c1 = i + 1 < text_.size() ? text_[i + 1] : '\0';
    auto single = [&](Tok k, size_t len) {
      tok_.kind = k;
      next_ = i + len;
      return Status::Ok();
    };
    // A point followed by a digit starts a number (".5"). Any other point must open a dot word
    // such as .T. or .AND.
    if (IsDigit(c) || (c == '.' && IsDigit(c1))) return LexNumber(i);
    if (c == '.') return LexDotWord(i);
    if (IsIdentStart(c)) {
      size_t j = i + 1;
      while (j < text_.size() && IsIdentChar(text_[j])) ++j;
      tok_.kind = Tok::kIdent;
      tok_.text = text_.substr(i, j - i);
      next_ = j;
      return Status::Ok();
    }
    // Three quote styles with no escapes. The body runs to the first matching closing character
    // and excludes both delimiters, so "[x]" gives x. A string can therefore contain the other
    // quote characters.
    if (c == '"' || c == '\'' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t end = text_.find(close, i + 1);
      if (end == std::string_view::npos) return SyntaxError("unterminated string");
      tok_.kind = Tok::kStr;
      tok_.text = text_.substr(i + 1, end - i - 1);
      next_ = end + 1;
      return Status::Ok();
    }
    switch (c) {
      case '(': return single(Tok::kLParen, 1);
      case ')': return single(Tok::kRParen, 1);
      case ',': return single(Tok::kComma, 1);
      case '+': return single(Tok::kPlus, 1);
      // "->" is checked before plain minus, so "KM->SWW" lexes as identifier, arrow, identifier.
      case '-': return c1 == '>' ? single(Tok::kArrow, 2) : single(Tok::kMinus, 1);
      case '*': return c1 == '*' ? single(Tok::kPow, 2) : single(Tok::kStar, 1);
      case '^': return single(Tok::kPow, 1);
      case '/': return single(Tok::kSlash, 1);
      case '%': return single(Tok::kPercent, 1);
      case '$': return single(Tok::kDollar, 1);
      case '#': return single(Tok::kNe, 1);
      case '=': return c1 == '=' ? single(Tok::kEqEq, 2) : single(Tok::kEq, 1);
      case '!': return c1 == '=' ? single(Tok::kNe, 2) : single(Tok::kNot, 1);
      case '<':
        if (c1 == '>') return single(Tok::kNe, 2);
        return c1 == '=' ? single(Tok::kLe, 2) : single(Tok::kLt, 1);
      case '>': return c1 == '=' ? single(Tok::kGe, 2) : single(Tok::kGt, 1);
      default: break;
    }
    // tok_.pos is already i, so the message quotes the offending byte and what follows it.
    return SyntaxError("unexpected character " + Describe(tok_));
  }

  Status LexNumber(size_t i) {
    size_t j = i;
    while (j < text_.size() && IsDigit(text_[j])) ++j;
    // For "5.AND." the digits stop at the point and the 'A' after it leaves the point for
    // LexDotWord, giving 5 .AND. For "5." the point is consumed with no fraction digits, so dec
    // stays 0.
    int dec = 0;
    // "5.AND." keeps the point for the keyword; "5." alone is 5.
    if (j < text_.size() && text_[j] == '.' && !(j + 1 < text_.size() && IsIdentStart(text_[j + 1]))) {
      ++j;
      // dec counts only the digits after the point: "1.5" gives 1, ".25" gives 2.
      while (j < text_.size() && IsDigit(text_[j])) {
        ++j;
        ++dec;
      }
    }
    tok_.kind = Tok::kNum;
    // The whole consumed span, including any point, goes to ParseNumber.
    tok_.num = ParseNumber(text_.substr(i, j - i));
    tok_.dec = dec < kMaxNumDec ? dec : kMaxNumDec;
    next_ = j;
    return Status::Ok();
  }

  // .T. .F. .Y. .N. .AND. .OR. .NOT.
  Status LexDotWord(size_t i) {
    // Takes up to four letters after the point and then requires a closing point, so longer words
    // never match. The check is case-insensitive: ".y." is true and ".n." is false. ".XOR." is
    // read in full but is not in the list, so it fails at its own point.
    size_t j = i + 1;
    while (j < text_.size() && j < i + 5 && std::isalpha(static_cast<unsigned char>(text_[j]))) ++j;
    if (j < text_.size() && text_[j] == '.') {
      const std::string word = UpperAscii(text_.substr(i + 1, j - i - 1));
      Tok k = Tok::kEnd;
      if (word == "T" || word == "Y") k = Tok::kTrue;
      else if (word == "F" || word == "N") k = Tok::kFalse;
      else if (word == "AND") k = Tok::kAnd;
      else if (word == "OR") k = Tok::kOr;
      else if (word == "NOT") k = Tok::kNot;
      if (k != Tok::kEnd) {
        tok_.kind = k;
        next_ = j + 1;
        return Status::Ok();
      }
    }
    return SyntaxError("unexpected " + Describe(tok_));
  }

  // ---- grammar ----

  // Counts recursion through nesting constructs; fails past kMaxNesting.
  class Nest {
   public:
    // The guard raises the counter on construction and lowers it on every exit path, including
    // early error returns, so nesting_ always equals the number of guards currently alive.
    explicit Nest(Parser* p) : p_(p) { ++p_->nesting_; }
    ~Nest() { --p_->nesting_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    // The check comes after the increment, so the 201st nested level is the first one refused.
    bool too_deep() const { return p_->nesting_ > kMaxNesting; }

   private:
    Parser* p_;
  };

  Status TooDeep() const {
    // kLimit, not kSyntax, so callers can tell input that is too deep from input that is
    // malformed.
    return ErrorAt(tok_.pos, GenCode::kLimit, sub::kExprSyntax, "Expression nested too deeply");
  }

  // Checks the depth of a node just built.
  Status Accept(NodePtr node, NodePtr* out) {
    // Bounds the depth of the built tree, which the Nest counter cannot see. A chain like
    // "1+1+...+1" never recurses per operator, but each step nests the tree one level deeper.
    if (node->depth() > kMaxDepth) return TooDeep();
    *out = std::move(node);
    return Status::Ok();
  }

  using ParseFn = Status (Parser::*)(NodePtr*);

  // One left-associative level: operand { op operand }.
  Status BinaryLevel(NodePtr* out, ParseFn operand, BinOp (*op_of)(Tok, bool*)) {
    // Each operator found wraps the tree built so far as the left child. That makes every binary
    // level left-associative: "2**3**2" is (2**3)**2 = 64.
    XB_RETURN_IF_ERROR((this->*operand)(out));
    for (;;) {
      bool is_op = false;
      // The returned BinOp means something only when is_op comes back true.
      const BinOp op = op_of(tok_.kind, &is_op);
      if (!is_op) return Status::Ok();
      // The operator token is consumed before the right operand is parsed, so the operand starts
      // on its own first token.
      XB_RETURN_IF_ERROR(Advance());
      NodePtr right;
      XB_RETURN_IF_ERROR((this->*operand)(&right));
      XB_RETURN_IF_ERROR(Accept(MakeBinary(op, std::move(*out), std::move(right)), out));
    }
  }

  static BinOp OrOp(Tok t, bool* is) { *is = t == Tok::kOr; return BinOp::kOr; }
  static BinOp AndOp(Tok t, bool* is) { *is = t == Tok::kAnd; return BinOp::kAnd; }
  // All relational operators share one level and associate left. "$" becomes kIn, and "=" and "=="
  // stay distinct operators.
  static BinOp RelOp(Tok t, bool* is) {
    *is = true;
    switch (t) {
      case Tok::kEq: return BinOp::kEq;
      case Tok::kEqEq: return BinOp::kExactEq;
      case Tok::kNe: return BinOp::kNe;
      case Tok::kLt: return BinOp::kLt;
      case Tok::kGt: return BinOp::kGt;
      case Tok::kLe: return BinOp::kLe;
      case Tok::kGe: return BinOp::kGe;
      case Tok::kDollar: return BinOp::kIn;
      default: *is = false; return BinOp::kEq;
    }
  }
  static BinOp AddOp(Tok t, bool* is) {
    *is = t == Tok::kPlus || t == Tok::kMinus;
    // Returns kSub for any token other than plus. That value is used only when *is is true.
    return t == Tok::kPlus ? BinOp::kAdd : BinOp::kSub;
  }
  static BinOp MulOp(Tok t, bool* is) {
    *is = t == Tok::kStar || t == Tok::kSlash || t == Tok::kPercent;
    return t == Tok::kStar ? BinOp::kMul : (t == Tok::kSlash ? BinOp::kDiv : BinOp::kMod);
  }
  static BinOp PowOp(Tok t, bool* is) { *is = t == Tok::kPow; return BinOp::kPow; }

  // Every full expression goes through here: the top level, each parenthesised group and each call
  // argument. The guard therefore counts parentheses and arguments.
  Status ParseOr(NodePtr* out) {
    Nest nest(this);
    if (nest.too_deep()) return TooDeep();
    return BinaryLevel(out, &Parser::ParseAnd, &OrOp);
  }
  Status ParseAnd(NodePtr* out) { return BinaryLevel(out, &Parser::ParseNot, &AndOp); }

  // .NOT. binds looser than the relational operators, so "!1=2" parses as !(1=2). Each prefix
  // recurses once and is counted.
  Status ParseNot(NodePtr* out) {
    if (tok_.kind != Tok::kNot) return ParseRel(out);
    Nest nest(this);
    if (nest.too_deep()) return TooDeep();
    XB_RETURN_IF_ERROR(Advance());
    NodePtr operand;
    XB_RETURN_IF_ERROR(ParseNot(&operand));
    return Accept(MakeUnary(UnOp::kNot, std::move(operand)), out);
  }

  Status ParseRel(NodePtr* out) { return BinaryLevel(out, &Parser::ParseAdd, &RelOp); }
  Status ParseAdd(NodePtr* out) { return BinaryLevel(out, &Parser::ParseMul, &AddOp); }
  Status ParseMul(NodePtr* out) { return BinaryLevel(out, &Parser::ParsePow, &MulOp); }
  // The operands of ** are unary expressions, so unary minus binds tighter: "-2**2" is (-2)**2 =
  // 4.
  Status ParsePow(NodePtr* out) { return BinaryLevel(out, &Parser::ParseUnary, &PowOp); }

  Status ParseUnary(NodePtr* out) {
    // A NOT reached here sits after a binary operator, as in "1 + !x", and binds as tightly as
    // unary minus.
    if (tok_.kind != Tok::kMinus && tok_.kind != Tok::kPlus && tok_.kind != Tok::kNot)
      return ParsePrimary(out);
    Nest nest(this);
    if (nest.too_deep()) return TooDeep();
    const UnOp op = tok_.kind == Tok::kMinus ? UnOp::kNeg : (tok_.kind == Tok::kPlus ? UnOp::kPlus : UnOp::kNot);
    XB_RETURN_IF_ERROR(Advance());
    NodePtr operand;
    XB_RETURN_IF_ERROR(ParseUnary(&operand));
    return Accept(MakeUnary(op, std::move(operand)), out);
  }

  Status Expect(Tok kind, const char* what) {
    // The token is consumed only when it matches, so the error points at the token that was found
    // instead.
    if (tok_.kind != kind) return SyntaxError(std::string("expected ") + what + ", found " + Describe(tok_));
    return Advance();
  }

  Status ParsePrimary(NodePtr* out) {
    switch (tok_.kind) {
      // Literal constants keep the decimal count the lexer measured, so "1.5" carries 1 decimal.
      case Tok::kNum:
        *out = MakeConst(Value::Num(tok_.num, -1, tok_.dec));
        return Advance();
      // The body is copied out, because the token only views the parsed text.
      case Tok::kStr:
        *out = MakeConst(Value::Char(std::string(tok_.text)));
        return Advance();
      case Tok::kTrue:
      case Tok::kFalse:
        *out = MakeConst(Value::Logical(tok_.kind == Tok::kTrue));
        return Advance();
      case Tok::kLParen: {
        // Parentheses produce no node of their own; only the inner tree is kept.
        XB_RETURN_IF_ERROR(Advance());
        XB_RETURN_IF_ERROR(ParseOr(out));
        return Expect(Tok::kRParen, "')'");
      }
      case Tok::kIdent: return ParseName(out);
      default: return SyntaxError("expected a value, found " + Describe(tok_));
    }
  }

  Status ParseName(NodePtr* out) {
    // The identifier token is copied because Advance overwrites tok_, and its position is needed
    // for later errors.
    const Token name_tok = tok_;
    std::string name = UpperAscii(tok_.text);
    XB_RETURN_IF_ERROR(Advance());
    // A following '(' makes this a call. This is checked before the arrow, so "FIELD(" is a call,
    // not an alias.
    if (tok_.kind == Tok::kLParen) return ParseCall(name_tok, name, out);
    std::string alias;
    if (tok_.kind == Tok::kArrow) {
      XB_RETURN_IF_ERROR(Advance());
      if (tok_.kind != Tok::kIdent) return SyntaxError("expected a field name after '->'");
      // The FIELD and _FIELD aliases become an empty alias, and MEMVAR becomes "M". As a result,
      // "memvar->limit" and "M->LIMIT" resolve the same way.
      alias = std::move(name);
      if (alias == "FIELD" || alias == "_FIELD") alias.clear();
      else if (alias == "MEMVAR") alias = "M";
      name = UpperAscii(tok_.text);
      XB_RETURN_IF_ERROR(Advance());
    }
    // Without a binder every name is unknown. The error points at the start of the first
    // identifier, the alias if there is one: "MAGAZYN + KM->NOSUCH" reports position 11.
    std::unique_ptr<NameRef> ref = binder_ ? binder_->Resolve(alias, name) : nullptr;
    if (!ref) {
      return ErrorAt(name_tok.pos, GenCode::kNoVar, sub::kExprUnknownName,
                     "Unknown name " + (alias.empty() ? name : alias + "->" + name));
    }
    *out = MakeName(std::move(ref));
    return Status::Ok();
  }

  Status ParseCall(const Token& name_tok, const std::string& name, NodePtr* out) {
    // Each argument is a full expression parsed by ParseOr. The argument list is empty only when
    // ')' follows '(' at once.
    Nest nest(this);
    if (nest.too_deep()) return TooDeep();
    XB_RETURN_IF_ERROR(Advance());  // '('
    std::vector<NodePtr> args;
    if (tok_.kind != Tok::kRParen) {
      for (;;) {
        NodePtr arg;
        XB_RETURN_IF_ERROR(ParseOr(&arg));
        args.push_back(std::move(arg));
        // After a comma another argument is required, so "UPPER('a',)" fails inside ParseOr at the
        // ')'.
        if (tok_.kind != Tok::kComma) break;
        XB_RETURN_IF_ERROR(Advance());
      }
    }
    // A second value with no comma, as in "UPPER('a' 'b')", fails here at the second string.
    XB_RETURN_IF_ERROR(Expect(Tok::kRParen, "')' or ','"));
    const int argc = static_cast<int>(args.size());
    // Arity errors point at the function name. The range reads "1 to 2" unless both bounds are
    // equal.
    auto arity_error = [&](int lo, int hi) {
      return ErrorAt(name_tok.pos, GenCode::kArg, sub::kExprSyntax,
                     name + "() takes " + (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
                         " arguments, not " + std::to_string(argc));
    };
    // Host functions first, so that the module can supply its own version
    // of a built-in.
    if (auto host = FindHost(name)) {
      // The argument-count range comes from the found definition, so a host function can accept a
      // different arity than a built-in of the same name.
      if (argc < host->min_args || argc > host->max_args) return arity_error(host->min_args, host->max_args);
      // The node takes over what FindHost returned. Registering the name again later does not
      // change an expression that is already compiled.
      return Accept(MakeHostCall(std::move(host), std::move(args)), out);
    }
    if (const BuiltinDef* def = FindBuiltin(name)) {
      if (argc < def->min_args || argc > def->max_args) return arity_error(def->min_args, def->max_args);
      return Accept(std::make_unique<CallNode>(def, std::move(args)), out);
    }
    // Reached only when the name is neither a host function nor a built-in.
    return ErrorAt(name_tok.pos, GenCode::kNoFunc, sub::kExprUnknownName, "Unknown function " + name + "()");
  }

  // A view only: the caller's text must outlive the parse, since tokens and error messages read
  // from it.
  const std::string_view text_;
  Binder* const binder_;
  Token tok_;
  // Offset in text_ where the next token scan begins.
  size_t next_ = 0;
  // Number of Nest guards currently alive.
  int nesting_ = 0;
};

}  // namespace

Result<NodePtr> Parse(std::string_view text, Binder* binder) {
  // A fresh Parser per call, so no lookahead or depth state is shared between parses.
  Parser p(text, binder);
  return p.ParseAll();
}

}  // namespace xb::expr
