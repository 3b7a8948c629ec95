// The printer dialogs: "Drukarki..." (a printer and its properties),
// "Dostosowanie..." (the printer of one list) and SETUP of the main menu.
#include <algorithm>

#include "console/text.h"
#include "reports/printers.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "session/session.h"
#include "xbase/cp852.h"

namespace reports {

namespace {

using console::Text;
using shell::Field;
using xb::Value;

constexpr char kNoPrinters[] = "Brak drukarek w systemie.";

// Queue names come from lpstat in UTF-8; the screen is CP852.
std::string Shown(std::string_view queue) { return xb::cp852::FromUtf8(queue); }

// Positions count from 1, as the pick lists do; a name not among the queues gives fallback.
int PositionOf(const std::vector<std::string>& queues, std::string_view name, int fallback) {
  const auto it = std::find(queues.begin(), queues.end(), name);
  return it == queues.end() ? fallback : static_cast<int>(it - queues.begin()) + 1;
}

// The properties an operator sets; the control sequences and the raw mode
// are set in the store by whoever installs a printer that needs them.
bool EditProperties(shell::Session& session, PrinterConfig* printer) {
  double length = printer->page_length, width = printer->page_width;
  bool continuous = printer->continuous;
  // When NormalCharset gives an empty text, the UTF-8 button is preselected.
  Value charset = Value::Char(NormalCharset(printer->charset).empty() ? "UTF-8" : NormalCharset(printer->charset));
  std::vector<Field> form = {
      shell::ALERTGET(shell::Bind(length, 3), "DLUGOSC", "999", shell::Range(Value::Num(1), Value::Num(999)), {},
                      {.prompt = Text("Długość strony (wiersze): ")}),
      shell::ALERTGET(shell::Bind(width, 3), "SZEROKOSC", "999", shell::Range(Value::Num(1), Value::Num(999)), {},
                      {.prompt = Text("Szerokość strony (znaki): ")}),
      shell::CHECKBOX(shell::Bind(continuous), Text("Papier ciągły ")),
      shell::RADIOBUTTON(shell::Bind(charset), Value::Char("UTF-8"), Text(" Znaki UTF-8")),
      shell::RADIOBUTTON(shell::Bind(charset), Value::Char("CP852"), Text(" Znaki CP852 (Latin II)")),
      shell::BUTTONOK(),
      shell::BUTTONCANCEL(),
  };
  // 0 means the form was cancelled, and the printer is left as it was.
  if (shell::MYALERT(session, Text("Ustawienia drukarki ") + Shown(printer->name), form) == 0) return false;
  printer->page_length = static_cast<int>(length);
  printer->page_width = static_cast<int>(width);
  printer->continuous = continuous;
  printer->charset = charset.str();
  return true;
}

void ShowStoreError(shell::Session& session, std::string_view what, const xb::Status& st) {
  shell::MYALERT(session, Text(what) + ";" + Shown(st.info().description));
}

}  // namespace

PrinterChoice ChoosePrinterOnce(shell::Session& session) {
  const std::vector<std::string> queues = SystemPrinters();
  if (queues.empty()) {
    shell::MYALERT(session, Text(kNoPrinters));
    return PrinterChoice::kLeft;
  }
  const std::optional<std::string> system_default = SystemDefaultPrinter();
  shell::Choices entries;
  // Entries follow the order of queues, so a chosen position maps straight back to queues[pos -
  // 1].
  for (const std::string& q : queues) entries.push_back(Shown(q) + (q == system_default ? Text(" (domyślna)") : ""));
  // The current printer is preselected, or the first queue when it is not installed.
  const int start = PositionOf(queues, CurrentPrinter(session).name, 1);
  const int pos = shell::MYALERT(session, Text("Wybierz drukarkę:"), entries, shell::PickList{.current = start});
  // Leaving the list ends the choice; cancelling the properties form gives kBack so that callers
  // can show the list again.
  if (pos <= 0) return PrinterChoice::kLeft;
  PrinterConfig printer = LoadPrinterConfig(queues[static_cast<size_t>(pos - 1)]);
  if (!EditProperties(session, &printer)) return PrinterChoice::kBack;
  PrintState& state = Printing(session);
  // The printer becomes the session's current one only after its form is confirmed.
  state.current = std::move(printer);
  state.loaded = true;
  return PrinterChoice::kChosen;
}

bool ChoosePrinter(shell::Session& session) {
  PrinterChoice outcome;
  // Shows the list again for as long as the operator cancels the properties form.
  while ((outcome = ChoosePrinterOnce(session)) == PrinterChoice::kBack) {
  }
  if (outcome != PrinterChoice::kChosen) return false;
  // A failed save is reported, but the printer stays current for the session and true is still
  // returned.
  if (xb::Status st = SavePrinterConfig(CurrentPrinter(session)); !st.ok()) {
    ShowStoreError(session, "Nie można zapisać ustawień drukarki.", st);
  }
  return true;
}

void RememberPrinterForList(shell::Session& session, std::string_view identity) {
  const std::vector<std::string> queues = SystemPrinters();
  if (queues.empty()) {
    shell::MYALERT(session, Text(kNoPrinters));
    return;
  }
  // The first entry forgets the list's own choice.
  shell::Choices entries = {Text("Drukarka domyślna systemu")};
  for (const std::string& q : queues) entries.push_back(Shown(q));
  const std::optional<std::string> remembered = RememberedPrinter(session, identity);
  // Entry 1 is the system default, so the queue at position p is entry p + 1; a remembered queue
  // that is no longer installed gives 0 + 1, the default entry.
  const int start = remembered ? PositionOf(queues, *remembered, 0) + 1 : 1;
  const int pos = shell::MYALERT(session, Text("Drukarka dla zestawienia ") + Shown(identity) + ":", entries,
                                 shell::PickList{.current = start});
  if (pos <= 0) return;
  // An empty queue name is stored for the default entry.
  const std::string queue = pos == 1 ? std::string() : queues[static_cast<size_t>(pos - 2)];
  if (xb::Status st = StorePrinterForList(session, identity, queue); !st.ok()) {
    ShowStoreError(session, "Nie można zapamiętać drukarki zestawienia.", st);
  }
  // Runs whether or not storing succeeded.
  UsePrinterForList(session, identity);
}

void SETUP(shell::Session& session) {
  shell::Procedure proc(session, "SETUP", __LINE__);
  std::optional<PrinterConfig> chosen;
  PrinterChoice outcome;
  do {
    proc.At(__LINE__);
    outcome = ChoosePrinterOnce(session);
    // Only a confirmed choice is kept for saving after the loop; kBack runs the list again.
    if (outcome == PrinterChoice::kChosen) chosen = CurrentPrinter(session);
    // With no system default, the current printer is cleared on every round whatever was chosen;
    // FLAGPRNDFLT decides whether the operator is told.
    if (!SystemDefaultPrinter()) {
      PrintState& state = Printing(session);
      state.current = PrinterConfig{};
      state.loaded = true;
      if (session.vars().Logical("FLAGPRNDFLT")) {
        shell::MYALERT(session, Text("Nie zdefiniowano drukarki domyślnej dla systemu QX-VELT"));
      }
    }
  } while (outcome == PrinterChoice::kBack);
  // The confirmed choice is saved even if the current printer was cleared above.
  if (chosen) {
    if (xb::Status st = SavePrinterConfig(*chosen); !st.ok()) {
      ShowStoreError(session, "Nie można zapisać ustawień drukarki.", st);
    }
  }
  // Runs whether or not anything was chosen or saved.
  ReloadDefaultPrinter(session);
}

void ConnectPrinters(shell::Session& session) {
  // The menu hands over the system code; the choice does not depend on it.
  session.callbacks().Register("SETUP", [](shell::Session& s, std::vector<Value>&) {
    SETUP(s);
    // The callback always returns an empty Value.
    return Value();
  });
}

}  // namespace reports
