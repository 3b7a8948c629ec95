/*
 * Reads a names file the operator names, judges it to be UTF-8 or code page 852 (anything else is
 * refused whole), splits it into tab-separated rows and turns each row into an index and a name
 * wrapped to two rows. It then plans NAZWA and NAZWA1 for every KC card of that index inside one
 * journalled repair run. The run commits before a card is planned a second time.
 * ProductNamesImport builds the spec once, and ConnectProductNames hangs it on the NEWNAME
 * callback.
 */
#include "maintenance/product_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "checks/repair_run.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "maintenance/item_index_tables.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "xbase/cp852.h"
#include "xbase/table.h"

namespace maintenance {

namespace product_names {
namespace {

using console::Text;

// A names file is a list typed by hand: anything larger is not one.
constexpr off_t kLargestFile = 8 << 20;

// Whether `bytes` are valid UTF-8 (no overlong forms, no surrogates), and
// whether any character is beyond ASCII.
bool ValidUtf8(std::string_view bytes, bool* beyond_ascii) {
  *beyond_ascii = false;
  // An ASCII byte advances by one; otherwise the lead byte fixes how many continuation bytes
  // follow and the first bits of the code point, and any other lead byte (a stray continuation,
  // C0, C1, F5 and up) makes the text invalid.
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    *beyond_ascii = true;
    size_t n = 0;
    uint32_t cp = 0;
    // Starting at C2 rules out overlong two-byte forms, so only the three- and four-byte forms
    // need the code-point check below.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (size_t k = 1; k <= n; ++k) {
      // A sequence cut short by the end of the input is invalid.
      if (i + k >= bytes.size()) return false;
      const auto d = static_cast<unsigned char>(bytes[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 gives 0xD800, a
    // surrogate; F4 90 80 80 gives 0x110000, beyond the Unicode range.
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// The Polish letters of code page 852, and those of Windows-1250 and ISO
// 8859-2 at places where code page 852 has no Polish letter.
bool Cp852Letter(unsigned char c) {
  switch (c) {
    case 0xA5: case 0xA9: case 0x88: case 0x98: case 0xAB: case 0xBE: case 0xA2: case 0x86: case 0xE4:
    case 0xA4: case 0xA8: case 0x9D: case 0x97: case 0x8D: case 0xBD: case 0xE0: case 0x8F: case 0xE3:
      return true;
    default:
      return false;
  }
}
bool OtherPageLetter(unsigned char c) {
  switch (c) {
    // Windows-1250
    case 0xB9: case 0xEA: case 0xB3: case 0x9C: case 0x9F: case 0xBF: case 0xF3: case 0xE6: case 0xF1:
    case 0xCA: case 0xA3: case 0x8C: case 0xAF: case 0xD3: case 0xC6: case 0xD1:
    // ISO 8859-2 beside them
    case 0xB1: case 0xB6: case 0xBC: case 0xA1: case 0xA6: case 0xAC:
      // A byte that is also in Cp852Letter's set counts only for code page 852, so DetectEncoding
      // never tallies one byte on both sides.
      return !Cp852Letter(c);
    default:
      return false;
  }
}

// Only spaces are trimmed, not tabs; an empty or all-space input gives "".
std::string TrimBlanks(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// Reads the file named as the operator typed it: a regular file only (no
// device, no pipe), of a size a list can have.  Nothing when it cannot be.
std::optional<std::string> ReadNamesFile(shell::Session& s, const std::string& name) {
  const std::optional<std::string> host = data::HostPath(s, name);
  if (!host || host->empty()) return std::nullopt;
  const std::string path = xb::ResolvePathCi(*host);
  // O_NONBLOCK keeps the open of a FIFO or device from hanging before fstat rejects it, and
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  // The cap is 8 << 20, that is 8388608 bytes.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestFile) {
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A read error or an early end of file leaves `got` short, and the partial bytes are dropped,
    // so a file that shrinks while it is read yields nothing.
    if (got == bytes.size()) text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

// Why a line of the file changes nothing ("" when it can be taken).
struct Line {
  std::string item;
  std::vector<std::string> name;  // NAZWA, NAZWA1
  std::string refused;
};

// Checks run in order and the first that fails gives the reason; fields past the second are
// ignored. The item's width is checked after conversion, so it counts code-page bytes: a UTF-8
// letter of two bytes counts as one.
Line TakeLine(const std::vector<std::string>& fields, bool utf8, size_t item_width, size_t name_width) {
  Line l;
  if (fields.size() < 2) {
    l.refused = Text("brak znaku TAB między indeksem a nazwą");
    return l;
  }
  l.item = fields[0];
  if (l.item.empty()) {
    l.refused = Text("pusty indeks");
    return l;
  }
  std::string name = fields[1];
  if (utf8) {
    // A character the code page lacks comes back as NUL, which no text
    // typed by hand has.
    l.item = xb::cp852::FromUtf8(l.item, '\0');
    name = xb::cp852::FromUtf8(name, '\0');
  }
  for (const std::string* text : {&l.item, &name}) {
    for (const char c : *text) {
      // Control characters, DEL and the NUL of an unconvertible character are all refused.
      if (c == '\0' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        l.refused = Text("znaki spoza strony kodowej 852");
        return l;
      }
    }
  }
  if (l.item.size() > item_width) {
    l.refused = Text("indeks dłuższy niż ") + std::to_string(item_width) + Text(" znaków");
    return l;
  }
  if (name.empty()) {
    l.refused = Text("pusta nazwa");
    return l;
  }
  l.name = WrapWords(name, name_width);
  if (l.name.size() > 2) {
    l.refused = Text("nazwa nie mieści się w dwóch wierszach po ") + std::to_string(name_width) + Text(" znaków");
    return l;
  }
  // A name that fits on one row gets an empty second row, so NAZWA1 is cleared.
  l.name.resize(2);
  return l;
}

// The id "plik" is the key an --answer gives; the spec lists the same question the run asks.
shell::Question FileQuestion() {
  shell::Question q;
  q.id = "plik";
  q.text = "Podaj nazwe zbioru";
  q.open_values = "PLIK";
  return q;
}

checks::Outcome RunNewname(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "NEWNAME", __LINE__);
  const shell::Question question = FileQuestion();
  // The lambda is the interactive form: a 30-character field with the "@!" picture, treated as
  // cancelled unless MYALERT returns 1.
  const std::optional<std::string> typed = io.AskText(question, [&]() -> std::optional<std::string> {
    std::string entered(30, ' ');
    std::vector<shell::Field> form = {shell::ALERTGET(shell::Bind(entered), "PLIK", "@!")};
    if (shell::MYALERT(s, question.text, form) != 1) return std::nullopt;
    return entered;
  });
  if (!typed) {
    // A cancelled form is a stop; in batch a missing answer is a failure, with a hint of the
    // option to give.
    if (io.interactive()) return checks::Outcome::kStopped;
    io.Tell("plik: the names file is to be given (--answer plik=FILE)");
    return checks::Outcome::kFailed;
  }
  const std::string file = TrimBlanks(*typed);
  // KC must be open before its field widths are read; every path from here reaches the VELTCLOSE
  // below.
  if (!data::VELTOPEN(s, data::ids::kKc)) {
    io.Tell(Text("Nie otwarto zbioru KC"));
    return checks::Outcome::kFailed;
  }
  xb::Table& kc = *data::Areas(s).table(data::ids::kKc);
  const int nazwa = kc.FieldIndex("NAZWA"), nazwa1 = kc.FieldIndex("NAZWA1");
  // A missing field falls back to 40. The name is wrapped to the narrower width so that both rows
  // fit either field: with 40 and 35, the rows are at most 35.
  const size_t width = nazwa < 0 ? 40 : kc.fields()[static_cast<size_t>(nazwa)].len;
  const size_t width1 = nazwa1 < 0 ? 40 : kc.fields()[static_cast<size_t>(nazwa1)].len;
  const size_t item_width = static_cast<size_t>(ItemWidth(kc));
  reports::OTW_RAPORT(s, false);
  io.Report(Text("Wczytanie nowych nazw ze zbioru ") + file);
  uint64_t renamed = 0;
  bool failed = false;
  // An empty file name is reported as unreadable without touching the file system.
  const std::optional<std::string> text = file.empty() ? std::nullopt : ReadNamesFile(s, file);
  TextEncoding encoding = TextEncoding::kCp852;
  if (!text) {
    io.Report(Text("Nie można odczytać zbioru ") + file);
  } else if ((encoding = DetectEncoding(*text)) == TextEncoding::kOther) {
    io.Report(Text("Zbiór ") + file + Text(" nie jest zapisany w UTF-8 ani w stronie kodowej 852 - nic nie zmieniono"));
  } else if (auto run = checks::RepairRun::Open(s, io, "NEWNAME")) {
    std::string_view body = *text;
    // A leading UTF-8 byte-order mark of three bytes is dropped so that it does not become part of
    // the first index.
    if (encoding == TextEncoding::kUtf8 && body.rfind("\xEF\xBB\xBF", 0) == 0) body.remove_prefix(3);
    const std::vector<std::vector<std::string>> rows = SplitRows(body);
    // The cards planned since this run last committed.
    std::unordered_set<uint32_t> planned;
    xb::Status st;
    for (size_t n = 0; n < rows.size() && st.ok(); ++n) {
      // SplitRows gives a blank line as a single empty field.
      if (rows[n].size() == 1 && rows[n][0].empty()) continue;  // an empty line
      const std::string where = Text("Wiersz ") + std::to_string(n + 1) + ": ";
      Line line = TakeLine(rows[n], encoding == TextEncoding::kUtf8, item_width, std::min(width, width1));
      std::vector<uint32_t> cards;
      if (line.refused.empty()) {
        auto found = RecordsOf(kc, {data::ids::kKc, "KC", "SWW", 1}, line.item);
        // A failed lookup ends the whole run, unlike a refused line, which only skips itself.
        if (!found.ok()) {
          st = found.status();
          break;
        }
        cards = *found;
        if (cards.empty()) line.refused = Text("brak kartoteki indeksu ") + line.item;
      }
      if (!line.refused.empty()) {
        io.Report(where + line.refused + Text(" - nie zmieniono"));
        continue;
      }
      // A card an earlier line planned is written before this line reads
      // it: the later line finds the earlier name in place, and wins.  The
      // other lines are written in the journal's groups, not one sync each.
      bool again = false;
      // insert returns false for a card already planned since the last commit.
      for (uint32_t r : cards) again = again || !planned.insert(r).second;
      if (again) {
        // If the commit fails, `st` holds the error, so the loop below plans nothing, `renamed`
        // stays put and the row loop ends.
        st = run->Commit();
        planned.clear();
        for (uint32_t r : cards) planned.insert(r);
      }
      for (uint32_t r : cards) {
        if (!st.ok()) break;
        st = kc.GoTo(r);
        if (st.ok()) {
          st = run->Plan(kc, r, {{"NAZWA", xb::Value::Char(line.name[0])}, {"NAZWA1", xb::Value::Char(line.name[1])}});
        }
      }
      // Lines are counted, not cards: a line whose index has three cards counts once.
      if (st.ok()) ++renamed;
    }
    // Finish runs even after an error, and Failed then gets the first error, the row loop's before
    // Finish's.
    const xb::Status finished = run->Finish(Text("Wczytanie nowych nazw dla produktów"));
    if (!st.ok() || !finished.ok()) {
      run->Failed(st.ok() ? finished : st);
      failed = true;
    }
  } else {
    failed = true;
  }
  data::VELTCLOSE(s, data::ids::kKc);
  if (failed) return checks::Outcome::kFailed;
  const std::string done = Text("Zmieniono nazwy dla ") + Counted(renamed, 10) + Text(" produktów");
  io.Report(done);
  io.Tell(done, {}, false);
  // Any line taken counts as found, even when the new name equals the old one.
  return renamed > 0 ? checks::Outcome::kFound : checks::Outcome::kNothingFound;
}

checks::CheckSpec MakeSpec() {
  checks::CheckSpec c;
  c.name = "nowe-nazwy";
  c.menu_path = {"3 Funkcje inne", "3 Zmiana indeksu", Text("6 Wczytanie nowych nazw dla produktów")};
  c.procedure = "NEWNAME";
  c.repair = true;
  c.questions = {FileQuestion()};
  c.summary = "NAZWA and NAZWA1 of the product cards from the text file plik (index TAB name a line, UTF-8 or code "
              "page 852); each line that cannot be taken is reported and changes nothing";
  c.run = RunNewname;
  return c;
}

}  // namespace
}  // namespace product_names

// A NUL byte means neither encoding. Valid UTF-8 with no byte past ASCII counts as code page 852,
// since the bytes are the same. Failing UTF-8, letter tallies decide, and a tie goes to 852: three
// bytes from the other pages against two of 852 give kOther.
TextEncoding DetectEncoding(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return TextEncoding::kOther;
  bool beyond = false;
  if (product_names::ValidUtf8(bytes, &beyond)) return beyond ? TextEncoding::kUtf8 : TextEncoding::kCp852;
  size_t ours = 0, theirs = 0;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (product_names::Cp852Letter(c)) ++ours;
    if (product_names::OtherPageLetter(c)) ++theirs;
  }
  return theirs > ours ? TextEncoding::kOther : TextEncoding::kCp852;
}

// Lines end at LF, with a trailing CR dropped. Leading spaces and tabs and trailing spaces go,
// then the line splits at each tab and each field is trimmed of spaces. A final newline adds no
// row, and empty text gives no rows.
std::vector<std::vector<std::string>> SplitRows(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t b = line.find_first_not_of(" \t");
    // Because leading tabs are stripped too, "\tX" becomes the single field {"X"}, refused for its
    // missing TAB rather than for an empty index.
    line = b == std::string_view::npos ? std::string_view() : line.substr(b);
    const size_t e = line.find_last_not_of(' ');
    line = e == std::string_view::npos ? std::string_view() : line.substr(0, e + 1);
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
      const size_t tab = line.find('\t', from);
      fields.push_back(product_names::TrimBlanks(line.substr(from, tab == std::string_view::npos ? line.npos : tab - from)));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

// Greedy wrapping on spaces, with runs of spaces collapsed. A word longer than `width` is cut into
// pieces of `width`, each on its own row. Example, width 5 and "ab cdefgh": "ab" fills a row,
// "cdefgh" has room 2 and so starts a new row, then splits into "cdefg" and "h", giving {"ab",
// "cdefg", "h"}.
std::vector<std::string> WrapWords(std::string_view name, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < name.size()) {
    if (name[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = name.find(' ', at);
    if (end == std::string_view::npos) end = name.size();
    std::string_view word = name.substr(at, end - at);
    at = end;
    while (!word.empty()) {
      // The room leaves one place for the separating space; when the line already has width - 1
      // characters or more, the room is zero and the line is flushed.
      const size_t room = line.empty() ? width : (line.size() + 1 < width ? width - line.size() - 1 : 0);
      if (word.size() <= room) {
        if (!line.empty()) line += ' ';
        line += word;
        word = {};
      } else if (line.empty()) {
        lines.emplace_back(word.substr(0, width));
        word.remove_prefix(width);
      } else {
        lines.push_back(std::move(line));
        line.clear();
      }
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

checks::CheckSpec ProductNamesImport() {
  // The spec is built on the first call and copied out on each.
  static const checks::CheckSpec spec = product_names::MakeSpec();
  return spec;
}

void ConnectProductNames(shell::Session& session) {
  // The callback ignores its arguments and returns true whatever the run's outcome.
  session.callbacks().Register("NEWNAME", [](shell::Session& s, std::vector<xb::Value>&) {
    (void)checks::RunFromMenu(s, ProductNamesImport());
    return xb::Value::Logical(true);
  });
}

}  // namespace maintenance
