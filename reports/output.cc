/*
 * Keeps the session's output state and sends each write primitive either to the installed device
 * or to the screen at a remembered position. DeviceScope swaps the device in and restores the
 * previous one, so scopes nest. A clock hook, when set, replaces local time for printed dates.
 * OUTLINE keeps its widths here between the declaring call and the line-building calls.
 */
#include "reports/output.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "shell/picture.h"
#include "session/session.h"
#include "xbase/dates.h"
#include "xbase/expr.h"

namespace reports {

OutputState& Output(shell::Session& session) {
  // Made on the first call, so every later caller in the session gets the same device, position
  // and column layout.
  if (!session.output) session.output = std::make_shared<OutputState>();
  return *session.output;
}

Moment Now(shell::Session& session) {
  OutputState& out = Output(session);
  if (out.clock) return out.clock();
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  return Moment{xb::JulianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string PrintedDate(const Moment& moment) { return xb::Dtoc(moment.date, xb::GetSettings()); }

std::string PrintedTime(const Moment& moment) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", moment.hour, moment.minute, moment.second);
  return buf;
}

DeviceScope::DeviceScope(shell::Session& session, Device* device)
    : state_(Output(session)), previous_(state_.device) {
  state_.device = device;
}

DeviceScope::~DeviceScope() { state_.device = previous_; }

void WINDEVPOS(shell::Session& session, int row, int col) {
  OutputState& out = Output(session);
  if (out.device) {
    out.device->Pos(row, col);
    return;
  }
  out.screen_row = row;
  out.screen_col = col;
}

void WINDEVOUT(shell::Session& session, std::string_view text, std::optional<console::Attr> colour) {
  OutputState& out = Output(session);
  if (out.device) {
    out.device->Out(text);
    return;
  }
  const console::Attr attr = colour ? *colour : session.Std(shell::C_S);
  // Write returns the column after the text, so WINDEVOUT calls that follow one another continue
  // along the same row.
  out.screen_col = session.screen().Write(out.screen_row, out.screen_col, text, attr);
}

void WINDEVOUTPICT(shell::Session& session, const xb::Value& value, std::string_view picture,
                   std::optional<console::Attr> colour) {
  WINDEVOUT(session, shell::Transform(value, picture), colour);
}

int OutlineColumns(shell::Session& session, const std::vector<int>& widths) {
  OutputState& out = Output(session);
  out.columns = widths;
  int total = 0;
  for (int w : widths) total += std::abs(w);
  // One blank between neighbouring columns: {5, -4, 3} gives 12 + 2 = 14, and no widths gives 0.
  if (!widths.empty()) total += static_cast<int>(widths.size()) - 1;
  return total;
}

std::string OutlineLine(shell::Session& session, const std::vector<std::string>& values) {
  const std::vector<int>& widths = Output(session).columns;
  std::string line;
  for (size_t i = 0; i < widths.size(); ++i) {
    const size_t w = static_cast<size_t>(std::abs(widths[i]));
    std::string v = i < values.size() ? values[i] : std::string();
    if (v.size() > w) v.resize(w);
    const std::string pad(w - v.size(), ' ');
    if (i > 0) line += ' ';
    // A negative width pads on the left, so the value is right-aligned; a value that is too long
    // has already been cut to the width.
    line += widths[i] < 0 ? pad + v : v + pad;
  }
  return line;
}

}  // namespace reports
