// Errors as values across the storage layer.
//
// A Status carries everything the module's run-time error handler reports
// about a failed operation: the subsystem ("DBFNTX", "DBFDBT", "EXPR"...),
// the driver's sub-code (1001 "cannot open table" ... 1201), the general
// code (the classic EG_* numbers), the operating-system code with its
// description, the file name, the operation and a description.  An OK status
// carries nothing and costs one pointer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace xb {

// General error codes, numbered as xBase programs number them.
enum class GenCode : int {
  kNone = 0,
  kArg = 1,
  kBound = 2,
  kZeroDiv = 5,
  kNumErr = 6,
  kSyntax = 7,
  kNoFunc = 12,
  kNoVar = 14,
  kNoAlias = 15,
  kCreate = 20,
  kOpen = 21,
  kClose = 22,
  kRead = 23,
  kWrite = 24,
  kUnsupported = 30,
  kLimit = 31,
  kCorruption = 32,
  kDataType = 33,
  kDataWidth = 34,
  kNoTable = 35,
  kNoOrder = 36,
  kShared = 37,
  kUnlocked = 38,
  kReadOnly = 39,
  kAppendLock = 40,
  kLock = 41,
};

// Driver sub-codes (formats note, section 7).
namespace sub {
constexpr int kOpenTable = 1001, kOpenMemo = 1002, kOpenIndex = 1003;
constexpr int kCreateTable = 1004, kCreateMemo = 1005, kCreateIndex = 1006;
constexpr int kRead = 1010, kWrite = 1011, kCorruption = 1012;
constexpr int kDataType = 1020, kDataWidth = 1021, kLockRequired = 1022;
constexpr int kExclusiveRequired = 1023, kAppendLock = 1024, kReadOnly = 1025;
constexpr int kInvalidKey = 1026, kLimit = 1027, kLockTimeout = 1035;
constexpr int kLockError = 1038, kInvalidOrder = 1050, kInvalidFor = 1053;
constexpr int kKeyLength = 1054, kBadSignature = 1055, kMemoType = 1056;
constexpr int kMemoTooLong = 1057, kNotIndexed = 1201;
// Expression compiler/evaluator.
constexpr int kExprSyntax = 1449, kExprUnknownName = 1450, kExprArgType = 1451;
}  // namespace sub

// The operating-system code the module treats as "another station holds the
// file" (a sharing violation); the open retry loop waits on it.
constexpr int kOsSharingViolation = 32;

struct ErrorInfo {
  std::string subsystem = "DBFNTX";
  int sub_code = 0;
  GenCode gen_code = GenCode::kNone;
  int os_code = 0;
  std::string os_description;
  std::string filename;
  std::string operation;
  std::string description;
  bool can_retry = false;
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Error(ErrorInfo info) { return Status(std::make_shared<ErrorInfo>(std::move(info))); }

  // Shorthand for the common case; os_errno is errno (0 when none).
  static Status Error(GenCode gen, int sub_code, std::string description,
                      std::string filename = {}, std::string operation = {},
                      int os_errno = 0);

  bool ok() const { return info_ == nullptr; }
  explicit operator bool() const { return ok(); }

  // Valid only when !ok().
  const ErrorInfo& info() const { return *info_; }
  int sub_code() const { return info_ ? info_->sub_code : 0; }
  GenCode gen_code() const { return info_ ? info_->gen_code : GenCode::kNone; }
  int os_code() const { return info_ ? info_->os_code : 0; }

  // One line for logs and test failures.
  std::string ToString() const;

 private:
  explicit Status(std::shared_ptr<const ErrorInfo> info) : info_(std::move(info)) {}
  std::shared_ptr<const ErrorInfo> info_;
};

// A value or the Status explaining why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}  // NOLINT
  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

#define XB_RETURN_IF_ERROR(expr)            \
  do {                                      \
    ::xb::Status _st = (expr);              \
    if (!_st.ok()) return _st;              \
  } while (0)

}  // namespace xb
