// WYDRUK: every list goes out through here.  The list selects its table,
// names itself in the memory variable ZBS (else NT) and provides callbacks
// by name: WGLO + name (once before printing), WNAG + name (page head),
// WLIN + name (one record), WKON + name (end, only when WGLO handed back a
// state), ENAG + name (screen set-up) and ELIN + name (one record at a
// screen row).  Memory variables CZY_EKR, CZY_DRUK, CZY_ZB, CZY_XML,
// CZY_EXCEL, CZY_PRN hide destinations; NIEDRUKKOM drops the closing line.
// The callbacks see LW (line on the page), LS (page) and LP (records
// printed).
//
// The screen set-up callback lays the preview out through
// Output(session).preview (output.h): the rows records use, the records of
// one screen page and the items of the preview's menu bar it switches off.
//
// Printed lists are CP852 text: a line ends with CR LF, a page with a form
// feed (the last page too).  Line 1 is the first line of a page.  A print
// into a file goes to NAME.PRN of the current directory (the print-file
// manager finds it there); XML goes to NAME.XML, CSV to NAME.CSV and the
// spreadsheet form to NAME.csv, all UTF-8.  Paper is asked for only when
// the printer itself prints (a file has no paper).  An export has one page
// head, no page breaks and no closing line: each text written is a cell,
// each line of the list a row.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace shell {
class Session;
}

namespace reports {

struct ExportAction {
  std::function<void(shell::Session&)> block;  // empty: no export item
  std::string label;                           // "" : "Eksport"
};

// `identity` names the list for the printer remembered per list; empty: the
// list name.
void WYDRUK(shell::Session& session, const ExportAction& exported = {}, std::string_view identity = {});

// N_POCZ(width, title1, title2, title3): the standard page head at the
// current print line (LW), which it advances.  Every line is `width`
// characters, widened to the longest title + 38:
//   "DATA " + date + " " (14 with a two-digit year), the module title centred
//   in what is left, " Str. " + the page in three places (9);
//   on page 1 a line of "=", then three lines "|" + title centred in
//   width - 38 + "|" + the data set's description line (SETDRVRPAR 7, 8, 9)
//   centred in 35 + "|";
//   a line of "-".
// The printer's sequence for normal print goes before the first line when
// the width fits its page width, the condensed one when it does not.
void N_POCZ(shell::Session& session, int width, std::string_view title1, std::string_view title2 = {},
            std::string_view title3 = {});

// Registers WYDRUK and N_POCZ by name.
void ConnectOutput(shell::Session& session);

}  // namespace reports
