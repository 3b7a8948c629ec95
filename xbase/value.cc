/*
 * Maps a value's type to its one-letter xBase code.
 */
#include "xbase/value.h"

namespace xb {

char Value::type_letter() const {
  switch (type_) {
    case Type::kChar: return 'C';
    case Type::kMemo: return 'M';
    case Type::kNum: return 'N';
    case Type::kDate: return 'D';
    case Type::kLogical: return 'L';
    case Type::kNil: break;
  }
  // Nil, and any type byte outside the enum, both end here as 'U'.
  return 'U';
}

}  // namespace xb
