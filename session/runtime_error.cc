/*
 * Turns a failed storage-layer status into either false, for a sharing violation on open or create
 * or for a failed append lock, or a thrown RuntimeError that carries the operation's arguments.
 */
#include "session/runtime_error.h"

#include <utility>

namespace shell {

RuntimeError::RuntimeError(xb::ErrorInfo info, std::vector<xb::Value> args, Severity severity)
    : info_(std::move(info)), args_(std::move(args)), severity_(severity) {}

bool FailsSoftly(const xb::Status& status) {
  if (status.ok()) return false;
  const xb::ErrorInfo& e = status.info();
  const bool sharing = e.os_code == xb::kOsSharingViolation &&
                       (e.gen_code == xb::GenCode::kOpen || e.gen_code == xb::GenCode::kCreate);
  const bool append = e.gen_code == xb::GenCode::kAppendLock || e.sub_code == xb::sub::kAppendLock;
  return sharing || append;
}

bool Check(const xb::Status& status, std::vector<xb::Value> args) {
  if (status.ok()) return true;
  // A soft failure returns false here instead of reaching the error handler.
  if (FailsSoftly(status)) return false;
  throw RuntimeError(status.info(), std::move(args));
}

}  // namespace shell
