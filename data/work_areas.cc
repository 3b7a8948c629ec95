/*
 * Each area's table is owned in a fixed array indexed by area number, and slot 0 is never used.
 * Every accessor checks Valid first and treats an area out of range as empty. Put, Take and Close
 * move or release that ownership, and the destructor closes whatever is still open. Areas creates
 * the session's instance on first use and wires the session's hooks to it.
 */
#include "data/work_areas.h"

#include <cstdio>

#include "data/open.h"
#include "session/session.h"
#include "xbase/cp852.h"

namespace data {

WorkAreas::~WorkAreas() {
  for (auto& t : tables_) {
    if (t) (void)t->Close();
  }
}

xb::Table* WorkAreas::table(int area) const { return Valid(area) ? tables_[area].get() : nullptr; }

std::string WorkAreas::alias(int area) const {
  const xb::Table* t = table(area);
  return t ? t->alias() : std::string();
}

int WorkAreas::Find(std::string_view alias) const {
  const std::string want = xb::cp852::Upper(alias);
  // An alias that is empty once upper-cased never matches any area.
  if (want.empty()) return 0;
  for (int a = kFirst; a <= kLast; ++a) {
    if (tables_[a] && xb::cp852::Upper(tables_[a]->alias()) == want) return a;
  }
  return 0;
}

void WorkAreas::Select(int area) {
  if (Valid(area)) selected_ = area;
}

void WorkAreas::Put(int area, std::unique_ptr<xb::Table> table) {
  if (!Valid(area)) return;
  (void)Close(area);
  tables_[area] = std::move(table);
}

std::unique_ptr<xb::Table> WorkAreas::Take(int area) {
  if (!Valid(area)) return nullptr;
  // Moving the table out leaves the slot null. Close and the destructor then no longer touch it,
  // and the caller owns it.
  return std::move(tables_[area]);
}

xb::Status WorkAreas::Close(int area) {
  if (!Valid(area) || !tables_[area]) return xb::Status::Ok();
  xb::Status s = tables_[area]->Close();
  // The slot is emptied even when the close fails, so a failed close is not retried.
  tables_[area].reset();
  return s;
}

const std::string& WorkAreas::checked(int area) const {
  // A static empty string lets an invalid area get a reference that stays valid.
  static const std::string kNone;
  return Valid(area) ? checked_[area] : kNone;
}

void WorkAreas::set_checked(int area, std::string full_name) {
  if (Valid(area)) checked_[area] = std::move(full_name);
}

void WorkAreas::EraseChecked() {
  for (std::string& c : checked_) c.clear();
}

std::vector<std::string> WorkAreas::Describe() const {
  std::vector<std::string> lines;
  for (int a = kFirst; a <= kLast; ++a) {
    xb::Table* t = tables_[a].get();
    if (!t) continue;
    char head[64];
    // The area number is right-aligned in three columns, then a star for the selected area, then
    // the alias padded to ten. Area 7, selected, with alias ROB gives "  7* ROB        ".
    std::snprintf(head, sizeof head, "%3d%s %-10s ", a, a == selected_ ? "*" : " ", t->alias().c_str());
    lines.push_back(std::string(head) + t->path() + "  rec " + std::to_string(t->RecNo()) + "/" +
                    std::to_string(t->RecCount()) + ", order " + std::to_string(t->Order()) + " of " +
                    std::to_string(t->OrderCount()) + (t->mode() == xb::ShareMode::kExclusive ? ", exclusive" : ""));
  }
  return lines;
}

WorkAreas& Areas(shell::Session& session) {
  if (!session.work_areas) {
    session.work_areas = std::make_shared<WorkAreas>();
    shell::Hooks& h = session.hooks();
    shell::Session* s = &session;
    // Only hooks still unset are filled, so hooks wired elsewhere stay. The captured raw pointers
    // refer to the session and to the WorkAreas object the session holds.
    if (!h.close_tables) h.close_tables = [s] { DBCLOSEANY(*s); };
    WorkAreas* areas = session.work_areas.get();
    if (!h.open_tables) h.open_tables = [areas] { return areas->Describe(); };
  }
  return *session.work_areas;
}

}  // namespace data
