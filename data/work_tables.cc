/*
 * Erases and makes the checks' work tables in the data set's 05_BA2 directory. Field widths and
 * decimals can be read off tables already open, so work fields can match them. EraseWork and
 * OpenWork return a Status carrying the reason, and the public bool wrappers drop it.
 * MakeWorkTable is the exception: it tells the operator why it failed. MakeTableUnlessThere builds
 * a shared table under a name of this process's own and then links it into place.
 */
#include "data/work_tables.h"

#include <unistd.h>

#include <cerrno>

#include "console/text.h"
#include "data/file_ops.h"
#include "data/open.h"
#include "data/work_areas.h"
#include "session/session.h"
#include "xbase/cp852.h"
#include "xbase/env.h"
#include "xbase/os_file.h"

namespace data {

namespace {

const xb::FieldDef* OpenField(shell::Session& session, int area, std::string_view field) {
  const xb::Table* t = Areas(session).table(area);
  if (!t) return nullptr;
  const int i = t->FieldIndex(field);
  return i < 0 ? nullptr : &t->fields()[static_cast<size_t>(i)];
}

std::string WorkFileName(shell::Session& session, std::string_view file) {
  return DrivePath(session, "05_BA2") + std::string(file);
}

xb::Status EraseWork(shell::Session& session, std::string_view alias, std::string_view file) {
  const std::string name = WorkFileName(session, file);
  const std::optional<std::string> path = HostPath(session, name);
  // A name HostPath cannot place inside the installation is reported as a create error.
  if (!path) {
    return xb::Status::Error(xb::GenCode::kCreate, xb::sub::kCreateTable, "Path outside the installation", name);
  }
  // A file that is not there counts as already erased, and the letter case of `file` does not
  // matter to this check.
  if (!xb::FileExistsCi(*path)) return xb::Status::Ok();
  // Closing this alias first drops this process's own hold. A table open under another alias still
  // holds the file, and EraseWhenFree then leaves it in place.
  VELTCLOSE(session, alias);
  return EraseWhenFree(*path, false, xb::sub::kOpenTable);
}

xb::Status OpenWork(shell::Session& session, int area, std::string_view alias, std::string_view file,
                    std::vector<FieldSpec> fields) {
  BuiltEntry work;
  work.alias = std::string(alias);
  work.directory = DrivePath(session, "05_BA2");
  work.file = std::string(file);
  work.fields = std::move(fields);
  // A few work tables live in areas of the dictionary's range; the entry is
  // the caller's all the same.
  std::optional<Entry> entry = VELTFILE(session, kLastDictionaryId + 1, work);
  // VELTFILE is given an id just past the dictionary's range, and the entry's id is then set to
  // the caller's area.
  if (entry) entry->id = area;
  xb::Status failure;
  if (DBFOPEN(session, entry, "AXE", &failure)) return xb::Status::Ok();
  // DBFOPEN can fail without filling `failure`. A generic create error naming the file is returned
  // instead, so a failure never comes back as Ok.
  if (failure.ok()) {
    failure = xb::Status::Error(xb::GenCode::kCreate, xb::sub::kCreateTable, "Create error", std::string(file));
  }
  return failure;
}

}  // namespace

int OpenFieldWidth(shell::Session& session, int area, std::string_view field) {
  const xb::FieldDef* f = OpenField(session, area, field);
  return f ? f->len : 0;
}

int OpenFieldDecimals(shell::Session& session, int area, std::string_view field) {
  const xb::FieldDef* f = OpenField(session, area, field);
  return f ? f->dec : 0;
}

FieldSpec WorkField(std::string name, char type, int width, int dec) {
  FieldSpec f;
  f.name = std::move(name);
  f.type = type;
  f.width = width;
  f.dec = dec;
  return f;
}

// Read-only is enough for the share lock, and lets a file we could not
// write anyway be judged by its holders alone.
bool EraseUnlessInUse(const std::string& path) { return EraseWhenFree(path, false, xb::sub::kOpenTable).ok(); }

xb::Status MakeTableUnlessThere(const std::string& path, const std::vector<xb::FieldDef>& fields) {
  if (xb::FileExistsCi(path)) return xb::Status::Ok();
  const std::string real = xb::ResolvePathCi(path);
  // The temporary name is "$MZ", the process id and ".$$N", placed in the target's directory.
  // Process 4321 gives "$MZ4321.$$N". Each process making the same table at once gets a different
  // name.
  const std::string made = DirName(real) + "/$MZ" + std::to_string(::getpid()) + ".$$N";
  XB_RETURN_IF_ERROR(xb::Table::Create(made, fields));
  int rc = xb::env::Link(made, real);
  // errno is read right after the link, before later calls can change it. EEXIST, or a file now
  // found under the name, means another maker got there first and the link is not retried. Only
  // other failures fall back to a rename.
  int err = errno;
  if (rc != 0 && err != EEXIST && !xb::FileExistsCi(real)) {
    // A file system without links: a rename takes the name, which a making
    // elsewhere at the same moment could still overtake.
    rc = xb::env::Rename(made, real);
    err = errno;
  }
  (void)xb::env::Unlink(made);
  // It is also a success when someone else's table took the name, since the caller only needs a
  // table there.
  if (rc == 0 || err == EEXIST || xb::FileExistsCi(real)) return xb::Status::Ok();
  return xb::Status::Error(xb::GenCode::kCreate, xb::sub::kCreateTable, "Create error", real, "create", err);
}

bool EraseWorkTable(shell::Session& session, std::string_view alias, std::string_view file) {
  return EraseWork(session, alias, file).ok();
}

bool OpenWorkTable(shell::Session& session, int area, std::string_view alias, std::string_view file,
                   std::vector<FieldSpec> fields) {
  return OpenWork(session, area, alias, file, std::move(fields)).ok();
}

bool MakeWorkTable(shell::Session& session, int area, std::string_view alias, std::string_view file,
                   std::vector<FieldSpec> fields) {
  xb::Status st = EraseWork(session, alias, file);
  // The open runs only after a successful erase, so a check never writes into a table that still
  // holds old findings.
  if (st.ok()) st = OpenWork(session, area, alias, file, std::move(fields));
  if (st.ok()) return true;
  // The operator sees the work file's name in upper case, followed by ReasonText of the failed
  // status.
  session.io().Tell(console::Text("Nie można utworzyć zbioru roboczego ") +
                    xb::cp852::Upper(WorkFileName(session, file)) + ";" + ReasonText(st));
  return false;
}

}  // namespace data
