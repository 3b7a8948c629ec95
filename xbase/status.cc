/*
 * Builds error statuses from errno-style codes and renders them as one line. Error adds the
 * strerror text only for a nonzero code; ToString yields "OK", or for example "DBFNTX/1006 (20)
 * Create error [a.ntx] op=create", leaving out each empty part.
 */
#include "xbase/status.h"

#include <cstring>

namespace xb {

Status Status::Error(GenCode gen, int sub_code, std::string description,
                     std::string filename, std::string operation, int os_errno) {
  ErrorInfo e;
  e.gen_code = gen;
  e.sub_code = sub_code;
  e.description = std::move(description);
  e.filename = std::move(filename);
  e.operation = std::move(operation);
  e.os_code = os_errno;
  if (os_errno != 0) e.os_description = std::strerror(os_errno);
  return Error(std::move(e));
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  const ErrorInfo& e = *info_;
  std::string s = e.subsystem + "/" + std::to_string(e.sub_code) + " (" +
                  std::to_string(static_cast<int>(e.gen_code)) + ") " + e.description;
  if (!e.filename.empty()) s += " [" + e.filename + "]";
  if (!e.operation.empty()) s += " op=" + e.operation;
  if (e.os_code != 0) s += " os=" + std::to_string(e.os_code) + " " + e.os_description;
  return s;
}

}  // namespace xb
