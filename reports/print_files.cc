/*
 * Lists the .PRN files in the current directory and lets the operator view one, delete it after a
 * confirmation, or send it to the current printer again. PrintFilesManager reads the directory
 * again on each round, so a deleted file drops out and the loop ends once none are left. Viewing
 * turns the raw print bytes back into screen lines with page breaks marked, and the screen is
 * saved and restored around it.
 */
#include "reports/print_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/text.h"
#include "reports/printers.h"
#include "shell/alert.h"
#include "shell/frame.h"
#include "session/session.h"

namespace reports {

using console::Text;
namespace key = console::key;

namespace {

bool IsPrintFile(const std::filesystem::directory_entry& e) {
  std::error_code ec;
  // The error_code form keeps the check from throwing; directories and entries whose type cannot
  // be read are skipped.
  if (!e.is_regular_file(ec)) return false;
  std::string ext = e.path().extension().string();
  // The extension is upper-cased, so .prn and .Prn match too.
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".PRN";
}

// The file's lines as printed: CR LF and form feeds end lines, a form feed
// shows as a line of its own so the pages can be told apart.
std::vector<std::string> PrintedLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines(1);
  for (char c : bytes) {
    // CR is dropped and LF alone ends a line, so CR LF ends exactly one line.
    if (c == '\r') continue;
    if (c == '\n') {
      lines.emplace_back();
    } else if (c == '\f') {
      // A form feed in the middle of a line first closes that line; the marker then takes a line
      // of its own and a fresh line follows it.
      if (!lines.back().empty()) lines.emplace_back();
      lines.back() = std::string(20, '-') + " " + Text("koniec strony") + " " + std::string(20, '-');
      lines.emplace_back();
    } else if (static_cast<unsigned char>(c) >= 32) {
      lines.back() += c;
    }
  }
  // The empty line left after a final LF or form feed is not shown; a file with no bytes gives no
  // lines.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// Rows 3 to 23, 80 columns, scrolled with the cursor keys; Esc leaves.
void View(shell::Session& session, const std::string& path) {
  const std::vector<std::string> lines = PrintedLines(path);
  console::Screen& scr = session.screen();
  // The last screen row is left for the message line; page is the number of text rows shown.
  const int top = 3, bottom = scr.last_row() - 1, width = scr.cols();
  const int page = bottom - top + 1;
  // Scrolling stops where the last page is full; with fewer lines than a page the first line stays
  // 0.
  const int last_first = std::max(0, static_cast<int>(lines.size()) - page);
  int first = 0, left = 0;
  shell::CMT(session, Text("Strzałki, Home, End, PgUp, PgDn - przeglądanie    Esc - koniec przeglądania"));
  while (true) {
    scr.Clear(top, 0, bottom, scr.last_col(), session.Std(shell::C_S));
    for (int r = 0; r < page && first + r < static_cast<int>(lines.size()); ++r) {
      const std::string& l = lines[static_cast<size_t>(first + r)];
      // Lines no longer than the horizontal offset stay blank; Right shifts by 10 with no upper
      // limit.
      if (static_cast<int>(l.size()) > left) {
        scr.Write(top + r, 0, std::string_view(l).substr(static_cast<size_t>(left), static_cast<size_t>(width)),
                  session.Std(shell::C_S));
      }
    }
    const int k = session.console().ReadKey();
    if (k == key::kEsc) return;
    if (k == key::kDown) first = std::min(first + 1, last_first);
    else if (k == key::kUp) first = std::max(first - 1, 0);
    else if (k == key::kPgDn) first = std::min(first + page, last_first);
    else if (k == key::kPgUp) first = std::max(first - page, 0);
    else if (k == key::kHome) first = 0;
    else if (k == key::kEnd) first = last_first;
    else if (k == key::kRight) left += 10;
    else if (k == key::kLeft) left = std::max(0, left - 10);
  }
}

// An earlier print sent to the current printer as it stands.
void Reprint(shell::Session& session, const std::string& name) {
  const PrinterConfig& printer = CurrentPrinter(session);
  // An empty name means the session has no printer set up.
  if (printer.name.empty()) {
    shell::MYALERT(session, Text("Nie zdefiniowano drukarki;Wydruk na drukarkę jest niemożliwy."));
    return;
  }
  // The name is relative to the current directory, so the full path is passed on.
  const xb::Status sent = SendToPrinter(printer, std::filesystem::absolute(name).string());
  if (!sent.ok()) {
    session.console().Bell();
    shell::MYALERT(session, Text("Wydruk na drukarkę ") + printer.name + Text(" nie powiódł się;") + sent.ToString());
  }
}

}  // namespace

std::vector<std::string> PrintFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  // An unreadable directory gives no names rather than an exception.
  for (const auto& e : std::filesystem::directory_iterator(".", ec)) {
    if (IsPrintFile(e)) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HasPrintFiles() { return !PrintFiles().empty(); }

void PrintFilesManager(shell::Session& session) {
  shell::PickList pick;
  while (true) {
    const std::vector<std::string> names = PrintFiles();
    if (names.empty()) return;
    // Clamped so that the remembered position stays within the list after a deletion.
    pick.current = std::min<int>(pick.current, static_cast<int>(names.size()));
    const int chosen = shell::MYALERT(session, Text("Zbiory wydrukowe"), names, pick);
    if (chosen == 0) return;
    pick.current = chosen;
    // MYALERT counts positions from 1, and 0 means the list was left.
    const std::string& name = names[static_cast<size_t>(chosen - 1)];
    const int action =
        shell::MYALERT(session, Text("Zbiór ") + name, {Text("Przeglądaj"), Text("Usuń"), Text("Drukuj")});
    if (action == 1) {
      const console::SavedRegion screen = shell::SSCREEN(session);
      View(session, name);
      shell::RSCREEN(session, &screen);
    } else if (action == 2 &&
               shell::MYALERT(session, Text("Usunąć zbiór ") + name + " ?", {Text("Nie"), Text("Tak")}) == 2) {
      std::error_code ec;
      if (!std::filesystem::remove(name, ec)) shell::MYALERT(session, Text("Nie można usunąć zbioru ") + name);
    } else if (action == 3) {
      Reprint(session, name);
    }
  }
}

}  // namespace reports
