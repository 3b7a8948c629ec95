#include "xbase/keys.h"

namespace xb {

Result<KeyFormat> KeyFormatOf(const Value&) {
  return Status::Error(GenCode::kUnsupported, sub::kInvalidKey, "not implemented yet");
}
Status MakeKey(const Value&, const KeyFormat&, std::string*) {
  return Status::Error(GenCode::kUnsupported, sub::kInvalidKey, "not implemented yet");
}
Status MakeSeekKey(const Value&, const KeyFormat&, std::string*) {
  return Status::Error(GenCode::kUnsupported, sub::kInvalidKey, "not implemented yet");
}
double DecodeNumericKey(std::string_view) { return 0; }

}  // namespace xb
