// The output device of lists and the primitives every screen row and print
// line is written with.
//
// WINDEVPOS / WINDEVOUT / WINDEVOUTPICT go to the screen unless a print run
// has put a device in place: a printed page (rows are line numbers, columns
// character positions; a move above the current row ends the page, a move
// left of the current column starts a new line, colours are ignored) or a
// spreadsheet export (moves are ignored, every text is the next cell).
// Texts are CP852.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "xbase/value.h"

namespace shell {
class Session;
}

namespace reports {

// Where the primitives write while a print run or an export is going on.
class Device {
 public:
  virtual ~Device() = default;
  virtual void Pos(int row, int col) = 0;
  virtual void Out(std::string_view text) = 0;
  // The current print position (row, column); the screen device's cursor.
  virtual int row() const = 0;
  virtual int col() const = 0;
  // Printer control bytes (the width sequence before a page head): they take
  // no place on the line.  Screens and exports have no use for them.
  virtual void Control(std::string_view bytes) { (void)bytes; }
  // The end of one line of a list (a head line or a record): an export starts
  // its next row here; a page goes by its rows and has nothing to do.
  virtual void EndRow() {}
};

// The moment lists print in their heads and closing lines.
struct Moment {
  int32_t date = 0;  // day number
  int hour = 0, minute = 0, second = 0;
};

// How the screen preview of a list is laid out.  WYDRUK resets it before the
// list's screen set-up callback (ENAG + name), which changes what it needs.
struct PreviewLayout {
  enum Item { kNext, kPrevious, kFirst, kLast, kSearch, kGroup, kEnd, kItems };
  int first_row = 3;       // first screen row of records
  int last_row = 23;       // last screen row records may use
  int lines_per_page = 0;  // records per screen page; 0: the rows between
  bool item_on[kItems] = {true, true, true, true, true, true, true};
};

// The session's output state, made on first use.
struct OutputState {
  // Nullptr: the screen.  Set by a print run for its length.
  Device* device = nullptr;
  // The screen position of WINDEVPOS when the device is the screen.
  int screen_row = 0;
  int screen_col = 0;
  // The columns declared by OUTLINE.
  std::vector<int> columns;
  // The clock of printed dates and times; unset: the local time now.
  std::function<Moment()> clock;
  PreviewLayout preview;
  // Whether the lines of the check under way go to the check report
  // (check_report.h): set when the check has made sure of the report,
  // cleared when a line could not be written (the operator has been told)
  // and when the report is erased.
  bool report_lines = false;
};
OutputState& Output(shell::Session& session);

// The session's clock now; the date as lists print it ("yy.mm.dd") and the
// time ("HH:MM:SS").
Moment Now(shell::Session& session);
std::string PrintedDate(const Moment& moment);
std::string PrintedTime(const Moment& moment);

// Puts `device` in place for the life of the scope, then the previous one
// back.
class DeviceScope {
 public:
  DeviceScope(shell::Session& session, Device* device);
  ~DeviceScope();
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;

 private:
  OutputState& state_;
  Device* previous_;
};

void WINDEVPOS(shell::Session& session, int row, int col);
// Without a colour the screen device writes in C_S (standard).
void WINDEVOUT(shell::Session& session, std::string_view text, std::optional<console::Attr> colour = std::nullopt);
void WINDEVOUTPICT(shell::Session& session, const xb::Value& value, std::string_view picture,
                   std::optional<console::Attr> colour = std::nullopt);

// OUTLINE(widths, 1): declares the columns (positive: left-aligned, negative:
// right-aligned) and returns the line width (the widths plus one blank
// between columns).  OUTLINE(values): the line built from the values, each
// cut or padded to its column.  The layout is the session's, one at a time.
int OutlineColumns(shell::Session& session, const std::vector<int>& widths);
std::string OutlineLine(shell::Session& session, const std::vector<std::string>& values);

}  // namespace reports
