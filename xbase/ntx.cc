#include "xbase/ntx.h"

#include "xbase/ntx_format.h"

namespace xb {

namespace {
Status NotYet(const std::string& path) {
  return Status::Error(GenCode::kUnsupported, sub::kOpenIndex, "Index support not built yet", path);
}
}  // namespace

struct NtxFile::Impl {
  std::string path;
};

NtxFile::NtxFile() : impl_(std::make_unique<Impl>()) {}
NtxFile::~NtxFile() = default;

Status NtxFile::Build(const std::string& path, const BuildParams&, std::string, std::vector<uint32_t>,
                      const std::function<bool(uint64_t, uint64_t)>&) {
  return NotYet(path);
}

Result<std::unique_ptr<NtxFile>> NtxFile::Open(const std::string& path, ShareMode, bool, bool) {
  return NotYet(path);
}

Status NtxFile::Close() { return Status::Ok(); }
const std::string& NtxFile::path() const { return impl_->path; }
Status NtxFile::GoTop(uint32_t*) { return NotYet(impl_->path); }
Status NtxFile::GoBottom(uint32_t*) { return NotYet(impl_->path); }
Status NtxFile::Next(uint32_t*) { return NotYet(impl_->path); }
Status NtxFile::Prev(uint32_t*) { return NotYet(impl_->path); }
Status NtxFile::Seek(std::string_view, bool, uint32_t*, bool*) { return NotYet(impl_->path); }
Status NtxFile::Locate(std::string_view, uint32_t, bool*) { return NotYet(impl_->path); }
std::string NtxFile::CurrentKey() const { return {}; }
Status NtxFile::Insert(std::string_view, uint32_t) { return NotYet(impl_->path); }
Status NtxFile::Remove(std::string_view, uint32_t) { return NotYet(impl_->path); }
Status NtxFile::Walk(std::vector<std::pair<std::string, uint32_t>>*, std::string*) {
  return NotYet(impl_->path);
}

}  // namespace xb
