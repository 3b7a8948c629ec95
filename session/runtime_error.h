// The run-time errors the module raises: what failed, as the storage layer
// reports it, with the arguments of the failed operation.  Raised anywhere
// below the screens; caught and reported in one place by the shell's error
// handler.
#pragma once

#include <exception>
#include <vector>

#include "xbase/status.h"
#include "xbase/value.h"

namespace shell {

enum class Severity { kWarning, kError, kCatastrophic, kCondition };

// A run-time error raised by the module: what failed (as the storage layer
// reports it) and the arguments of the failed operation.
class RuntimeError : public std::exception {
 public:
  explicit RuntimeError(xb::ErrorInfo info, std::vector<xb::Value> args = {}, Severity severity = Severity::kError);
  const xb::ErrorInfo& info() const { return info_; }
  const std::vector<xb::Value>& args() const { return args_; }
  Severity severity() const { return severity_; }
  const char* what() const noexcept override { return info_.description.c_str(); }

 private:
  xb::ErrorInfo info_;
  std::vector<xb::Value> args_;
  Severity severity_;
};

// The arithmetic of the checks: a division by zero yields 0.
inline double Divide(double a, double b) { return b == 0 ? 0 : a / b; }

// The failures the handler lets the caller see: a file another station
// holds when opening it, and an append that cannot get its lock.
bool FailsSoftly(const xb::Status& status);
// True when `status` is OK; false for a soft failure; any other failure is
// raised as a RuntimeError carrying `args`.
bool Check(const xb::Status& status, std::vector<xb::Value> args = {});

}  // namespace shell
