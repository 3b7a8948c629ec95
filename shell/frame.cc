/*
 * Padding helpers, the colour scheme, the screen frame and saved screen regions. One line of
 * COLOR.CFG is parsed into eight colour pairs; ColorStrings expands them into eight five-part
 * colour strings, which LoadColors gives to the session. RAMA0 and RAMA1 build the top two rows
 * from the module identity, the session's data set name and branch code, and the corner text from
 * CornerText. RAMA also draws the work-area box, CMT writes the last row, and SSCREEN and RSCREEN
 * save and restore screen regions.
 */
#include "shell/frame.h"

#include <unistd.h>

#include <fstream>

#include "console/text.h"

namespace shell {

using console::Text;

// --- text helpers -----------------------------------------------------

std::string Trim(std::string_view s) {
  // Only spaces are stripped; an all-blank or empty string gives "".
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::string PadRight(std::string_view s, int width) {
  if (width <= 0) return "";
  // Cuts first, then pads: "abc" at width 5 gives "abc  ", and at width 2 gives "ab".
  std::string out(s.substr(0, static_cast<size_t>(width)));
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}

std::string PadLeft(std::string_view s, int width) {
  if (width <= 0) return "";
  // A string that is too long keeps its leftmost characters.
  if (s.size() >= static_cast<size_t>(width)) return std::string(s.substr(0, static_cast<size_t>(width)));
  return std::string(static_cast<size_t>(width) - s.size(), ' ') + std::string(s);
}

std::string PadCenter(std::string_view s, int width) {
  if (width <= 0) return "";
  if (s.size() >= static_cast<size_t>(width)) return std::string(s.substr(0, static_cast<size_t>(width)));
  // An odd leftover blank goes to the right: "ab" at width 5 gives " ab  ".
  const size_t left = (static_cast<size_t>(width) - s.size()) / 2;
  std::string out(left, ' ');
  out += s;
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}

// --- colour scheme ----------------------------------------------------

const std::array<std::string, kColorPairs>& ColorPairNames() {
  // Static, so the returned reference stays valid for the whole program.
  static const std::array<std::string, kColorPairs> names = {
      Text("Tekst normalny"),       Text("Tekst podświetlony"),    Text("Aktualne pole danych"),
      Text("Pozostałe pola danych"), Text("Tekst komunikatów"),     Text("Tekst podpowiedzi"),
      Text("Aktywne menu"),         Text("Nieaktywne menu"),
  };
  return names;
}

ColorScheme DefaultColorScheme() {
  // The defaults in the order of the eight pair numbers.
  return ColorScheme{{"N+/W*", "B+/W*", "W+/N", "N/BG*", "B+/W", "B/GR*", "N/W", "B+/W"}};
}

ColorScheme ParseColorCfg(std::string_view line) {
  ColorScheme scheme = DefaultColorScheme();
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  size_t at = 0;
  // The check `at <= line.size()` still visits an empty entry after a final comma. The loop stops
  // after eight entries, so extra entries are ignored. For "", entry 1 is empty and keeps its
  // default, and `at` becomes 1, which ends the loop.
  for (int i = 0; i < kColorPairs && at <= line.size(); ++i) {
    size_t end = line.find(',', at);
    if (end == std::string_view::npos) end = line.size();
    const std::string entry = Trim(line.substr(at, end - at));
    console::ColorPair pair;
    // The trimmed text is stored as written, so "n/w" stays lower-case; an unparsable entry keeps
    // its default.
    if (!entry.empty() && console::TryParseColorPair(entry, &pair)) scheme.pairs[i] = entry;
    at = end + 1;
  }
  console::ColorPair p3, p4;
  const console::ColorPair n_on_w{console::kBlack, console::kWhite};
  // The comparison is between parsed pairs, so any spelling that parses as black on white counts.
  if (console::TryParseColorPair(scheme.pairs[2], &p3) && console::TryParseColorPair(scheme.pairs[3], &p4) &&
      p3 == n_on_w && p4 == n_on_w) {
    scheme.pairs[2] = "W+/W";
  }
  return scheme;
}

ColorScheme LoadColorCfg(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // A missing or empty file gives the defaults.
  if (!in || !std::getline(in, line)) return DefaultColorScheme();
  return ParseColorCfg(line);
}

std::array<std::string, kColorNames> ColorStrings(const ColorScheme& scheme) {
  // First, second and fifth pair of each string, by pair number.
  static constexpr int kPairs[kColorNames][3] = {
      {1, 3, 4}, {2, 3, 4}, {4, 1, 1}, {3, 1, 1}, {8, 3, 4}, {7, 3, 4}, {5, 3, 4}, {6, 3, 4},
  };
  std::array<std::string, kColorNames> out;
  for (int i = 0; i < kColorNames; ++i) {
    const auto& p = scheme.pairs;
    out[i] = p[kPairs[i][0] - 1] + ", " + p[kPairs[i][1] - 1] + ", N/N, N/N, " + p[kPairs[i][2] - 1];
  }
  return out;
}

// A relative path, so the file is looked up in the working directory.
void LoadColors(Session& session) { session.SetColors(ColorStrings(LoadColorCfg("COLOR.CFG"))); }

// --- frame ------------------------------------------------------------

namespace {

long FreeMemoryKb() {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  // A failing sysconf returns -1, which this maps to 0. A page size under 1024 also gives 0.
  return pages > 0 && page >= 1024 ? pages * (page / 1024) : 0;
}

// StrTran of two blanks into one, once over the text.
std::string CollapseBlankPairs(std::string_view s) {
  // The skipped blank is not looked at again, so three blanks become two and four blanks become
  // two.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') ++i;
  }
  return out;
}

}  // namespace

std::string CornerText(Session& session) {
  const std::string supplier = session.vars().Text("S");
  if (!session.vars().Logical("MEMMEMO")) return supplier;
  // Padded, never cut: a figure of more digits than the name has letters
  // would otherwise lose its unit and its last digit.
  const std::string memory = std::to_string(FreeMemoryKb()) + "k";
  // A memory figure longer than the supplier name is returned whole.
  return memory.size() >= supplier.size() ? memory : PadLeft(memory, static_cast<int>(supplier.size()));
}

void DrawCorner(Session& session) {
  console::Screen& scr = session.screen();
  const std::string corner = CornerText(session);
  scr.Write(0, scr.cols() - static_cast<int>(corner.size()), corner, session.Std(C_K));
}

void RAMA0(Session& session, std::optional<std::string_view> title, std::optional<std::string_view> field) {
  console::Screen& scr = session.screen();
  const ModuleIdentity& id = session.identity();
  std::string row0 = id.module_code;
  if (field) row0 += " " + std::string(*field);
  else if (!id.month_field.empty()) row0 += " " + id.month_field;
  const std::string corner = CornerText(session);
  // The title width makes the row exactly screen wide: code part, blank, title, blank, corner. On
  // 80 columns with a 15-character code part and a 7-character corner, that gives 78 - 15 - 7 =
  // 56. A negative width gives an empty title.
  const int width = scr.last_col() - 1 - static_cast<int>(row0.size()) - static_cast<int>(corner.size());
  row0 += " " + PadCenter(title ? *title : std::string_view(id.title), width) + " " + corner;
  // PadRight also cuts a row longer than the screen.
  scr.Write(0, 0, PadRight(row0, scr.cols()), session.Std(C_K));

  const std::string name = Trim(session.data_set_name);
  const std::string branch = Trim(session.branch_code);
  const std::string branch_part = branch.empty() ? "" : Text(" Oddział:") + branch;
  const std::string set_part = name.empty() ? "" : "Zestaw danych:" + CollapseBlankPairs(name);
  // The data set part is padded to the screen width minus the branch part, so the branch ends on
  // the last column.
  const std::string row1 = PadRight(set_part, scr.cols() - static_cast<int>(branch_part.size())) + branch_part;
  scr.Write(1, 0, PadRight(row1, scr.cols()), session.Std(C_K));
}

void RAMA(Session& session, std::optional<std::string_view> title, std::optional<std::string_view> field) {
  console::Screen& scr = session.screen();
  // The box is drawn first and the frame rows after it.
  scr.Box(3, 0, scr.last_row() - 1, scr.last_col(), console::kFrameSingle, session.Std(C_S), true);
  RAMA0(session, title, field);
}

void RAMA1(Session& session, std::optional<std::string_view> title) {
  console::Screen& scr = session.screen();
  const std::string corner = CornerText(session);
  // Without the code part, only the corner and the two blanks limit the title: 79 - 1 - 7 = 71 on
  // 80 columns.
  const int width = scr.last_col() - 1 - static_cast<int>(corner.size());
  const std::string row0 = " " + PadCenter(title ? *title : std::string_view(session.identity().title), width) + " " + corner;
  scr.Write(0, 0, PadRight(row0, scr.cols()), session.Std(C_K));
  // Row 1 is blanked in the frame colour.
  scr.Write(1, 0, std::string(static_cast<size_t>(scr.cols()), ' '), session.Std(C_K));
}

void CMT(Session& session, std::string_view text) {
  console::Screen& scr = session.screen();
  scr.Write(scr.last_row(), 0, PadCenter(text, scr.cols()), session.Std(C_K));
}

// --- regions ----------------------------------------------------------

console::SavedRegion SSCREEN(Session& session, int top, int left, int bottom, int right) {
  console::Screen& scr = session.screen();
  // A negative bottom or right stands for the last row or column.
  return scr.Save(top, left, bottom < 0 ? scr.last_row() : bottom, right < 0 ? scr.last_col() : right);
}

void RSCREEN(Session& session, const console::SavedRegion* region) {
  if (region == nullptr || region->height() <= 0 || region->width() <= 0) return;
  // A record whose cell count does not match its height times its width is ignored, not restored
  // in part.
  if (region->cells.size() != static_cast<size_t>(region->height()) * static_cast<size_t>(region->width())) return;
  session.screen().Restore(*region);
}

}  // namespace shell
