/*
 * Sends a list to one destination chosen from a menu: the screen, a printer, a .PRN file, XML, CSV
 * or a spreadsheet CSV, an optional export block, printer set-up or the print-file manager. Each
 * print or export sets a device with DeviceScope and runs WalkList. WalkList moves over the
 * selected table and calls the list's callbacks by name, keeping LW, LS and LP up to date for
 * them. Paged output goes to a PageDevice, and exports collect cells in a CellDevice. After every
 * menu choice the screen, work area, order and position are put back. N_POCZ writes the standard
 * page head, and ConnectOutput registers both entry points by name.
 */
#include "reports/wydruk.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/text.h"
#include "data/work_areas.h"
#include "platform/fd_io.h"
#include "reports/export.h"
#include "reports/output.h"
#include "reports/page_device.h"
#include "reports/print_files.h"
#include "reports/printers.h"
#include "reports/wydruk_internal.h"
#include "shell/alert.h"
#include "shell/datasets.h"
#include "shell/errors.h"
#include "shell/frame.h"
#include "session/session.h"

namespace reports {

using console::Text;

namespace {

// The destinations in the order the menu offers them.
enum Destination {
  // Numbering starts at 1 so a value is both the number MYALERT returns for the item and, less
  // one, its slot in the menu's list.
  kScreen = 1,
  kPrinter,
  kFile,
  kXml,
  kCsv,
  kExcel,
  kPrinters,
  kCustomise,
  kExport,
  kPrintFiles,
};

// Where the selected table stood when the list was asked for.
struct TableState {
  // Saved by Remember before anything runs: the selected area, its table (null when the area is
  // empty), and that table's order, record number and end-of-file flag.
  int area = 0;
  xb::Table* table = nullptr;
  int order = 0;
  uint32_t recno = 0;
  bool eof = false;
};

TableState Remember(shell::Session& session) {
  data::WorkAreas& areas = data::Areas(session);
  TableState st;
  st.area = areas.selected();
  st.table = areas.current();
  if (st.table) {
    st.order = st.table->Order();
    st.recno = st.table->RecNo();
    st.eof = st.table->Eof();
  }
  return st;
}

// End of file is restored by going one past the last record, RecCount() + 1, rather than to the
// saved record number. The order is set first so the position is found in that order.
void Restore(shell::Session& session, const TableState& st) {
  data::WorkAreas& areas = data::Areas(session);
  areas.Select(st.area);
  // A callback may have closed the table; then there is nothing to put back.
  if (!st.table || areas.table(st.area) != st.table) return;
  (void)st.table->SetOrder(st.order);
  if (st.eof) (void)st.table->GoTo(st.table->RecCount() + 1);
  else (void)st.table->GoTo(st.recno);
}

// Only whether the variable exists counts; its value is never read.
bool Hidden(shell::Session& session, std::string_view variable) { return session.vars().Exists(variable); }

// The list always has kPrintFiles slots. A hidden item leaves its slot as an empty string, so the
// items after it keep their numbers and a choice still maps straight to Destination. For example,
// with czy_excel set, slots 5 and 6 stay empty and the export item is still choice 9.
shell::Choices MenuItems(shell::Session& session, const ExportAction& exported) {
  const bool no_print = Hidden(session, "czy_druk");
  const bool no_sheet = Hidden(session, "czy_excel");
  shell::Choices items(kPrintFiles);
  auto put = [&](Destination d, bool hidden, std::string_view utf8) {
    if (!hidden) items[d - 1] = Text(utf8);
  };
  put(kScreen, Hidden(session, "czy_ekr"), "Ekran");
  put(kPrinter, no_print, "Drukarka");
  put(kFile, Hidden(session, "czy_zb"), "Zbiór");
  put(kXml, Hidden(session, "czy_xml"), "Zbiór XML");
  put(kCsv, no_sheet, "Zbiór CSV");
  put(kExcel, no_sheet, "Excel");
  put(kPrinters, no_print, "Drukarki...");
  put(kCustomise, no_print, "Dostosowanie...");
  // The export item is there only when a block is given; a label of "" falls back to "Eksport".
  if (exported.block) items[kExport - 1] = exported.label.empty() ? std::string("Eksport") : exported.label;
  // The manager is also left out when there are no print files to manage.
  put(kPrintFiles, Hidden(session, "czy_prn") || !HasPrintFiles(), "Obsługa zbiorów wydrukowych");
  return items;
}

// The menu is headed by the current printer's name, else the system default printer, else "Brak
// drukarki".
std::string MenuTitle(shell::Session& session) {
  const std::string& current = CurrentPrinter(session).name;
  if (!current.empty()) return current;
  if (const std::optional<std::string> def = SystemDefaultPrinter()) return *def;
  return Text("Brak drukarki");
}

// Only the first button, "Kontynuacja", lets printing go on; any other answer counts as a refusal.
bool Paper(shell::Session& session) {
  return shell::MYALERT(session, Text("Proszę założyć papier na drukarkę"),
                        {Text("Kontynuacja"), Text("Rezygnacja")}) == 1;
}

// Esc among the keys typed while printing; the other keys are dropped so
// that they do not land in the next dialog.
bool EscTyped(shell::Session& session) {
  console::Console& con = session.console();
  // Every waiting key is read, so a key typed before the Esc is discarded as well.
  while (con.KeyWaiting()) {
    if (con.ReadKey(0) == console::key::kEsc) return true;
  }
  return false;
}

bool StopAsked(shell::Session& session) {
  // "Tak" is the second button, so only choice 2 stops the run.
  return shell::MYALERT(session, Text("Wciśnięto klawisz ESC;Przerwać wydruk ?"), {Text("Nie"), Text("Tak")}) == 2;
}

void ShowPage(shell::Session& session, int page) {
  shell::CMT(session, Text("Trwa wydruk - klawisz Esc przerywa drukowanie,  strona: ") + std::to_string(page));
  // Flushed so the page number shows while the walk keeps the program busy.
  session.console().Flush();
}

// A missing or non-numeric variable reads as 0.
int IntVar(shell::Session& session, std::string_view name) {
  const xb::Value v = session.vars().Get(name);
  return v.is_num() ? static_cast<int>(v.num()) : 0;
}

void SetVar(shell::Session& session, std::string_view name, int n) {
  session.vars().Set(name, xb::Value::Num(n));
}

void EndRow(shell::Session& session) {
  // Without a device in place the row end is dropped.
  if (Device* d = Output(session).device) d->EndRow();
}

// Writes at column 0 of line LW, ends the row, then moves LW on by one, as a list's own line
// callback would.
void WriteLine(shell::Session& session, const std::string& text) {
  const int lw = IntVar(session, "LW");
  WINDEVPOS(session, lw, 0);
  WINDEVOUT(session, text);
  EndRow(session);
  SetVar(session, "LW", lw + 1);
}

std::string ClosingLine(shell::Session& session, bool stopped) {
  const Moment now = Now(session);
  const std::string who = "  " + Text("WYKONAŁ: ") + session.hooks().user_name();
  // A stopped run gives no date, only the time and operator, e.g. "***** WYDRUK PRZERWANY !!!
  // ***** GODZ:09:05:07  WYKONAŁ: JAN KOWALSKI".
  if (stopped) return "***** WYDRUK PRZERWANY !!! *****" + std::string(" GODZ:") + PrintedTime(now) + who;
  return "KONIEC ZESTAWIENIA   DATA: " + PrintedDate(now) + " GODZ:" + PrintedTime(now) + who;
}

}  // namespace

// --- the walk over the list ---------------------------------------------

std::string ListName(shell::Session& session) {
  const xb::Value zbs = session.vars().Get("ZBS");
  // ZBS wins only when it holds text; otherwise NT is used, and a non-text NT gives "".
  const xb::Value name = zbs.is_char() ? zbs : session.vars().Get("NT");
  return name.is_char() ? shell::Trim(name.str()) : std::string();
}

xb::Value CallList(shell::Session& session, std::string_view prefix, std::vector<xb::Value> args) {
  // For example, with ZBS "TST" and prefix "WLIN" the callback looked up is "WLINTST"; a list
  // without it gets a nil value and nothing runs.
  const shell::Callback* fn = session.callbacks().Find(std::string(prefix) + ListName(session));
  if (!fn) return xb::Value();
  return (*fn)(session, args);
}

RunEnd WalkList(shell::Session& session, const WalkOptions& options) {
  xb::Table* table = data::Areas(session).current();
  SetVar(session, "LW", 1);
  SetVar(session, "LS", 1);
  SetVar(session, "LP", 0);
  // Refusing the paper before the first page returns kCancelled with nothing written and no
  // callback called.
  if (options.ask_paper && !Paper(session)) return RunEnd::kCancelled;
  if (options.paged) ShowPage(session, 1);
  if (table) (void)table->GoTop();
  // WGLO's result is kept: only a non-nil state later causes WKON to be called, and it is passed
  // to WKON as its one argument.
  const xb::Value state = CallList(session, "WGLO", {});
  CallList(session, "WNAG", {});

  // A new page when the line to be written is past the page: the form feed,
  // paper, the message and the page head.
  auto turn_page = [&]() {
    if (!options.paged || IntVar(session, "LW") <= options.page_length) return true;
    if (options.page) options.page->NewPage();
    const int page = IntVar(session, "LS") + 1;
    SetVar(session, "LS", page);
    SetVar(session, "LW", 1);
    // LS and LW are already moved on when the paper is refused, so the closing line of a stopped
    // run starts the new page.
    if (options.ask_paper && !Paper(session)) return false;
    ShowPage(session, page);
    CallList(session, "WNAG", {});
    return true;
  };

  bool stopped = false;
  while (table && !table->Eof()) {
    // Esc is checked before each record, so a stop leaves the current record unprinted.
    if (EscTyped(session) && StopAsked(session)) {
      stopped = true;
      break;
    }
    // LP counts the record about to be printed, so the callbacks see 1 on the first record.
    SetVar(session, "LP", IntVar(session, "LP") + 1);
    if (!turn_page()) {
      stopped = true;
      break;
    }
    CallList(session, "WLIN", {});
    EndRow(session);
    // A failed Skip ends the loop quietly; the run still counts as done, not stopped.
    if (!table->Skip(1).ok()) break;
  }
  if (!stopped && !state.is_nil()) CallList(session, "WKON", {state});
  if (options.closing_line && !session.vars().Exists("niedrukkom")) {
    // The closing line goes out even when the operator declines the paper
    // for a page of its own: a run that was stopped must say so.
    if (!turn_page()) stopped = true;
    WriteLine(session, ClosingLine(session, stopped));
  }
  return stopped ? RunEnd::kStopped : RunEnd::kDone;
}

// --- the file name --------------------------------------------------------

std::optional<std::string> AskPrintFile(shell::Session& session) {
  // Eight upper-case characters, with "WYDRUK" offered at the start.
  shell::TextEntry entry;
  entry.proposal = "WYDRUK";
  entry.width = 8;
  entry.upper = true;
  // Only what PrintFileFor takes for a plain name can be typed at all.
  entry.accept = [](unsigned char c) { return !shell::PrintFileFor(std::string(1, static_cast<char>(c))).empty(); };
  while (true) {
    const std::optional<std::string> name =
        shell::AskText(session, Text("Podaj nazwę zbioru do którego;chcesz skierować wydruk:"), entry);
    if (!name) return std::nullopt;
    // An empty path means PrintFileFor refused the name: the operator is warned and asked again.
    const std::string path = shell::PrintFileFor(*name);
    if (!path.empty()) return path;
    session.console().Bell();
    shell::MYALERT(session, Text("Nieprawidłowa nazwa zbioru: ") + *name +
                                Text(";Nazwa to do 8 liter i cyfr, bez spacji i katalogów."));
    // The refused name is offered again so it can be corrected instead of retyped.
    entry.proposal = *name;
  }
}

std::string WithExtension(const std::string& path, std::string_view extension) {
  // The device that swallows output keeps its name.
  if (path == "/dev/null") return path;
  // The extension is appended with no dot handling, as the names from AskPrintFile have none.
  return path + std::string(extension);
}

bool WriteFile(const std::string& path, const std::string& bytes) { return platform::WriteWholeFile(path, bytes); }

void FileFailed(shell::Session& session, const std::string& path) {
  shell::MYALERT(session, Text("Nie można zapisać zbioru;") + std::filesystem::path(path).filename().string());
}

// --- the destinations -----------------------------------------------------

namespace {

WalkOptions PrintOptions(const PrinterConfig& config, PageDevice* page, bool ask_paper) {
  WalkOptions o;
  o.paged = true;
  o.page = page;
  // A page length of zero or less falls back to 66 lines.
  o.page_length = config.page_length > 0 ? config.page_length : 66;
  o.ask_paper = ask_paper;
  o.closing_line = true;
  return o;
}

// Prints through a PageDevice into memory and writes the whole text to NAME.PRN afterwards. Paper
// is never asked for, so this walk cannot return kCancelled.
void PrintToFile(shell::Session& session) {
  const std::optional<std::string> base = AskPrintFile(session);
  if (!base) return;
  const std::string path = WithExtension(*base, ".PRN");
  std::ostringstream text;
  PageDevice page(text);
  {
    // The scope closes before Finish, so the device is no longer in place when the page is
    // completed.
    DeviceScope scope(session, &page);
    WalkList(session, PrintOptions(CurrentPrinter(session), &page, false));
  }
  page.Finish();
  if (!WriteFile(path, text.str())) FileFailed(session, path);
}

// A file of its own for the print job, readable by this user only.
std::optional<std::string> TempPrintFile() {
  std::error_code ec;
  // mkstemp replaces the XXXXXX in place and creates the file, so the name is taken before any
  // write. If temp_directory_path fails, ec receives the error and the pattern is built from an
  // empty directory.
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "mzwydrukXXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return pattern;
}

// Needs a printer name first, then a temporary file. Paper is asked for per page unless the
// printer is continuous. A cancelled run writes and sends nothing. A failed send can be retried
// until the operator gives up. Once created, the temporary file is removed on every path.
void PrintToPrinter(shell::Session& session) {
  const PrinterConfig config = CurrentPrinter(session);
  if (config.name.empty()) {
    shell::MYALERT(session, Text("Nie zdefiniowano drukarki;Wydruk na drukarkę jest niemożliwy."));
    return;
  }
  const std::optional<std::string> temp = TempPrintFile();
  if (!temp) {
    shell::MYALERT(session, Text("Nie można utworzyć zbioru roboczego wydruku."));
    return;
  }
  std::ostringstream text;
  PageDevice page(text);
  RunEnd end;
  {
    DeviceScope scope(session, &page);
    end = WalkList(session, PrintOptions(config, &page, !config.continuous));
  }
  page.Finish();
  if (end != RunEnd::kCancelled) {
    if (!WriteFile(*temp, text.str())) {
      FileFailed(session, *temp);
    } else {
      while (true) {
        // Each retry sends the same file again; the walk is not run a second time.
        const xb::Status sent = SendToPrinter(config, *temp);
        if (sent.ok()) break;
        session.console().Bell();
        const int again = shell::MYALERT(
            session, Text("Wydruk na drukarkę ") + config.name + Text(" nie powiódł się;") + sent.ToString(),
            {Text("Powtórzyć"), Text("Rezygnacja")});
        if (again != 1) break;
      }
    }
  }
  std::error_code ec;
  std::filesystem::remove(*temp, ec);
}

enum class SheetForm { kXml, kCsv, kExcel };

// Asks for the name before walking, so Esc costs no walk. Default WalkOptions mean one head, no
// page breaks, no paper and no closing line. Each text written becomes a cell in cells.rows().
void ExportTo(shell::Session& session, SheetForm form) {
  const std::optional<std::string> base = AskPrintFile(session);
  if (!base) return;
  CellDevice cells;
  {
    DeviceScope scope(session, &cells);
    WalkOptions o;
    WalkList(session, o);
  }
  std::string path, bytes;
  switch (form) {
    case SheetForm::kXml:
      path = WithExtension(*base, ".XML");
      bytes = XmlText(cells.rows(), ListName(session));
      break;
    case SheetForm::kCsv:
      path = WithExtension(*base, ".CSV");
      bytes = CsvText(cells.rows(), false);
      break;
    case SheetForm::kExcel:
      // The spreadsheet form differs from "Zbiór CSV" only by the lower-case extension and the
      // true flag to CsvText.
      path = WithExtension(*base, ".csv");
      bytes = CsvText(cells.rows(), true);
      break;
  }
  if (!WriteFile(path, bytes)) FileFailed(session, path);
}

}  // namespace

void WYDRUK(shell::Session& session, const ExportAction& exported, std::string_view identity) {
  // The frame is named "WYDRUK", and At(__LINE__) updates its line before each menu wait.
  shell::Procedure proc(session, "WYDRUK", __LINE__);
  const TableState saved = Remember(session);
  // Printer settings are kept per identity, which falls back to the list name when none is given.
  const std::string list = identity.empty() ? ListName(session) : std::string(identity);
  // Declared private here so the callbacks' counters are this call's own for its whole run.
  session.vars().Private("LW", xb::Value::Num(1));
  session.vars().Private("LS", xb::Value::Num(1));
  session.vars().Private("LP", xb::Value::Num(0));
  UsePrinterForList(session, list);

  shell::PickList pick;
  while (true) {
    const shell::Choices items = MenuItems(session, exported);
    // The cursor returns to the first item when the remembered item is out of range or hidden.
    if (pick.current < 1 || items[static_cast<size_t>(pick.current - 1)].empty()) pick.current = 1;
    proc.At(__LINE__);
    const int choice = shell::MYALERT(session, MenuTitle(session), items, pick);
    // Choice 0, Esc at the menu, is the only way out of the loop.
    if (choice == 0) break;
    pick.current = choice;
    // Saved before the destination runs and restored after it, whatever the destination drew.
    const console::SavedRegion screen = shell::SSCREEN(session);
    bool chose_printer = false;
    switch (choice) {
      case kScreen: PreviewList(session); break;
      case kPrinter: PrintToPrinter(session); break;
      case kFile: PrintToFile(session); break;
      case kXml: ExportTo(session, SheetForm::kXml); break;
      case kCsv: ExportTo(session, SheetForm::kCsv); break;
      case kExcel: ExportTo(session, SheetForm::kExcel); break;
      case kPrinters: chose_printer = ChoosePrinter(session); break;
      case kCustomise: RememberPrinterForList(session, list); break;
      case kExport: exported.block(session); break;
      case kPrintFiles: PrintFilesManager(session); break;
    }
    shell::RSCREEN(session, &screen);
    // Puts the area, order and position back after every choice, even when a callback moved or
    // reselected them.
    Restore(session, saved);
    // After "Drukarki..." the printer just chosen stays in force. Any other choice reloads the
    // default printer and then the list's own printer.
    if (!chose_printer) {
      ReloadDefaultPrinter(session);
      UsePrinterForList(session, list);
    }
  }
  // Restored once more on leaving, and the default printer is reloaded without the list's printer.
  Restore(session, saved);
  ReloadDefaultPrinter(session);
}

// --- the page head --------------------------------------------------------

void N_POCZ(shell::Session& session, int width, std::string_view title1, std::string_view title2,
            std::string_view title3) {
  const std::string titles[3] = {std::string(title1), std::string(title2), std::string(title3)};
  size_t longest = 0;
  for (const std::string& t : titles) longest = std::max(longest, t.size());
  // The title cell is the width less the description cell (35) and three
  // bars: it must hold the longest title.
  width = std::max(width, static_cast<int>(longest) + 38);
  // Page numbers below 1 are printed as page 1.
  const int page = std::max(1, IntVar(session, "LS"));

  WINDEVPOS(session, IntVar(session, "LW"), 0);
  if (Device* d = Output(session).device) {
    const PrinterConfig& config = CurrentPrinter(session);
    // The normal sequence is used when the head fits the printer's page width, the condensed one
    // when it is wider.
    d->Control(width <= config.page_width ? config.normal_sequence : config.condensed_sequence);
  }
  const std::string left = "DATA " + PrintedDate(Now(session)) + " ";
  std::string number = std::to_string(page);
  // Right-aligned in three places: page 2 gives "  2", so the right part is " Str.   2", nine
  // characters.
  if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
  const std::string right = " Str. " + number;
  // What is left between the date and page parts holds the centred module title; a negative
  // remainder becomes zero.
  const int middle = std::max(0, width - static_cast<int>(left.size() + right.size()));
  WriteLine(session, left + shell::PadCenter(session.identity().title, middle) + right);

  // Only page 1 gets the double rule and the three title rows; later heads have just the title
  // line and the "-" rule.
  if (page == 1) {
    WriteLine(session, std::string(static_cast<size_t>(width), '='));
    for (int i = 0; i < 3; ++i) {
      // Title row i shows the data set's description parameter 7 + i, trimmed; a non-text
      // parameter leaves the cell blank.
      const xb::Value par = shell::SETDRVRPAR(session, 7 + i);
      const std::string description = par.is_char() ? shell::Trim(par.str()) : std::string();
      WriteLine(session, "|" + shell::PadCenter(shell::Trim(titles[i]), width - 38) + "|" +
                             shell::PadCenter(description, 35) + "|");
    }
  }
  WriteLine(session, std::string(static_cast<size_t>(width), '-'));
}

void ConnectOutput(shell::Session& session) {
  shell::Callbacks& cb = session.callbacks();
  cb.Register("WYDRUK", [](shell::Session& s, std::vector<xb::Value>& args) {
    // By name there is no block to run: the label alone cannot make an item.
    const std::string identity = args.size() > 2 && args[2].is_char() ? args[2].str() : std::string();
    WYDRUK(s, {}, identity);
    return xb::Value();
  });
  cb.Register("N_POCZ", [](shell::Session& s, std::vector<xb::Value>& args) {
    auto text = [&](size_t i) { return i < args.size() && args[i].is_char() ? args[i].str() : std::string(); };
    // The width is the first argument when it is a number, else 80; titles that are missing or not
    // text become "".
    const int width = !args.empty() && args[0].is_num() ? static_cast<int>(args[0].num()) : 80;
    N_POCZ(s, width, text(1), text(2), text(3));
    return xb::Value();
  });
}

}  // namespace reports
