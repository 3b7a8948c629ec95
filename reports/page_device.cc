#include "reports/page_device.h"

#include <string>

namespace reports {

namespace {
constexpr char kLineEnd[] = "\r\n";
constexpr char kFormFeed = '\f';
}  // namespace

void PageDevice::EndLine() {
  out_ << kLineEnd;
  ++row_;
  col_ = 0;
  line_used_ = false;
  page_used_ = true;
}

void PageDevice::Pos(int row, int col) {
  // Lists count their lines from 1; a row 0 is the page's first line all the
  // same, not a reason to throw the page away.
  if (row < 1) row = 1;
  if (col < 0) col = 0;
  if (row < row_) NewPage();
  if (row == row_ && col < col_) EndLine();
  while (row_ < row) EndLine();
  if (col > col_) {
    out_ << std::string(static_cast<size_t>(col - col_), ' ');
    col_ = col;
    line_used_ = page_used_ = true;
  }
}

void PageDevice::Out(std::string_view text) {
  if (text.empty()) return;
  out_ << text;
  col_ += static_cast<int>(text.size());
  line_used_ = page_used_ = true;
}

void PageDevice::Control(std::string_view bytes) {
  if (bytes.empty()) return;
  out_ << bytes;
  page_used_ = true;
}

void PageDevice::NewPage() {
  if (line_used_) out_ << kLineEnd;
  out_ << kFormFeed;
  row_ = 1;
  col_ = 0;
  line_used_ = page_used_ = false;
  ++pages_;
}

void PageDevice::Finish() {
  if (!page_used_ && !line_used_) return;
  if (line_used_) out_ << kLineEnd;
  out_ << kFormFeed;
  line_used_ = page_used_ = false;
}

}  // namespace reports
