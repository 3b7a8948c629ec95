// What the parts of WYDRUK share: the list's name and callbacks, the walk
// over the list's table, the file name of a print, and the screen preview.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value.h"

namespace shell {
class Session;
}

namespace reports {

class PageDevice;

// ZBS when it is a text, else NT.
std::string ListName(shell::Session& session);
// The callback prefix + list name; nil when the list has none.
xb::Value CallList(shell::Session& session, std::string_view prefix, std::vector<xb::Value> args);

enum class RunEnd { kDone, kStopped, kCancelled };

struct WalkOptions {
  // Pages of `page_length` lines with a head on each; otherwise one head
  // and no breaks (exports).
  bool paged = false;
  PageDevice* page = nullptr;
  int page_length = 66;
  bool ask_paper = false;
  bool closing_line = false;
};

// From the first record of the selected table to its end through the
// list's callbacks, on the device in place; LW, LS and LP kept for them.
RunEnd WalkList(shell::Session& session, const WalkOptions& options);

// "Podaj nazwę zbioru..." with "WYDRUK" proposed: the host path of the
// name (no extension) in the current directory; nothing after Esc.  Names
// that are not plain file names are refused and asked again.
std::optional<std::string> AskPrintFile(shell::Session& session);
std::string WithExtension(const std::string& path, std::string_view extension);
bool WriteFile(const std::string& path, const std::string& bytes);
void FileFailed(shell::Session& session, const std::string& path);

// "Ekran": the list page by page on the screen.
void PreviewList(shell::Session& session);

}  // namespace reports
