/*
 * Logs the operator in at the start of work and answers the rights questions from the logged-in
 * operator. STARTER reads the shell's greeting mark when stdin is not a terminal, then UZYTKOWNIK
 * either takes over the operator the shell stored in the registry under that mark or runs the
 * login dialog against users table 3. The chosen operator is kept in the session's LoginState. The
 * dialog checks the password with the installation salt, locks the operator's record, writes NRMOD
 * and any renewed check value, and remembers the identifier in LAST_ID.CFG. ConnectLogin exposes
 * all this through the session hooks; its logout deletes the registry entry UZYTKOWNIK wrote.
 */
#include "shell/login.h"

#include <poll.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "console/text.h"
#include "data/file_ops.h"
#include "data/open.h"
#include "data/work_areas.h"
#include "platform/fd_io.h"
#include "platform/registry.h"
#include "shell/alert.h"
#include "shell/arraytext.h"
#include "shell/password.h"
#include "shell/running_modules.h"
#include "shell/start.h"

namespace shell {

namespace {

// MAXHASLO as the environment set it (25), within what the box can show.
int MaxPasswordLength(Session& s) {
  // A non-numeric value or one below 1 gives kDefaultMaxPassword; above 60 gives 60, and fractions
  // are truncated, e.g. 25.7 gives 25.
  const xb::Value v = s.vars().Get("MAXHASLO");
  if (!v.is_num() || v.num() < 1) return kDefaultMaxPassword;
  return v.num() > 60 ? 60 : static_cast<int>(v.num());
}

using console::Text;

constexpr int kOperatorTable = 3;
constexpr char kLastIdFile[] = "LAST_ID.CFG";
// Everything drawn goes with the program's own screen when it ends, so the
// warning to an intruder is held this long (a key ends it) and then left on
// the terminal's normal screen as well.
constexpr int kWarningHoldMs = 5000;

// Trims spaces, CR and LF at both ends only, so tabs stay; input made only of those characters
// gives an empty string.
std::string TrimLine(std::string_view s) {
  const size_t b = s.find_first_not_of(" \r\n");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \r\n") - b + 1));
}

platform::Registry Store() { return platform::Registry(platform::Registry::DefaultPath()); }

// Local time in `fmt`; the 32-byte buffer holds the short formats used here, such as "%y.%m.%d"
// and "%H:%M:%S".
std::string Now(const char* fmt) {
  const time_t t = std::time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

// Reads the current record. Non-character fields become empty strings, a non-numeric HASLO gives
// check 0, and a missing or non-logical AKTYWNY counts as active. The number is kept untrimmed,
// e.g. " 1".
Operator FromRecord(xb::Table& t) {
  Operator o;
  auto str = [&](const char* f) {
    const xb::Value v = t.Get(f);
    return v.is_char() ? v.str() : std::string();
  };
  o.number = str("NR_UZYTK");
  o.ident = TrimLine(str("IDENT"));
  o.name = TrimLine(str("NAZWISKO"));
  const xb::Value h = t.Get("HASLO");
  o.check = h.is_num() ? static_cast<int64_t>(h.num()) : 0;
  o.rights = TrimLine(str("UPR"));
  o.directory = TrimLine(str("KATALOG"));
  o.recno = t.RecNo();
  o.prints = str("WYDRUK");
  const xb::Value a = t.Get("AKTYWNY");
  o.active = !a.is_logical() || a.logical();
  return o;
}

// The array layout FromItem reads back: slot 6 always holds 6 and is never read, recno sits in
// slot 7 and the active flag in slot 9.
Item ToItem(const Operator& o) {
  return Item::Array({xb::Value::Char(o.number), xb::Value::Char(o.ident), xb::Value::Char(o.name),
                      xb::Value::Num(static_cast<double>(o.check)), xb::Value::Char(o.rights),
                      xb::Value::Char(o.directory), xb::Value::Num(6), xb::Value::Num(o.recno),
                      xb::Value::Char(o.prints), xb::Value::Logical(o.active)});
}

// Rejects anything but an array with character values in slots 0 and 1; any other slot of the
// wrong type falls back to the Operator default. Unlike FromRecord, rights and directory are not
// trimmed.
std::optional<Operator> FromItem(const Item& a) {
  if (!a.is_array || !a.at(0).value.is_char() || !a.at(1).value.is_char()) return std::nullopt;
  Operator o;
  o.number = a.at(0).value.str();
  o.ident = TrimLine(a.at(1).value.str());
  o.name = a.at(2).value.is_char() ? TrimLine(a.at(2).value.str()) : "";
  o.check = a.at(3).value.is_num() ? static_cast<int64_t>(a.at(3).value.num()) : 0;
  o.rights = a.at(4).value.is_char() ? a.at(4).value.str() : "";
  o.directory = a.at(5).value.is_char() ? a.at(5).value.str() : "";
  o.recno = a.at(7).value.is_num() ? static_cast<uint32_t>(a.at(7).value.num()) : 0;
  if (a.at(8).value.is_char()) o.prints = a.at(8).value.str();
  o.active = !a.at(9).value.is_logical() || a.at(9).value.logical();
  return o;
}

// The active operator whose identifier is `ident`.
std::optional<Operator> FindActive(xb::Table& t, std::string_view ident) {
  // Scans the table from the top in table order; the first active match wins, so inactive records
  // with the same identifier are passed over.
  for (xb::Status st = t.GoTop(); st.ok() && !t.Eof(); st = t.Skip()) {
    Operator o = FromRecord(t);
    if (o.active && o.ident == ident) return o;
  }
  return std::nullopt;
}

bool WorksInAnotherModule(const LoginState& st, const std::string& ident) {
  // Only the shell keeps these entries for its modules; without it every
  // station's own entries would hide a second login from the record lock.
  if (st.mark.empty()) return false;
  const std::string prefix = ShellArea(st) + "USERS\\" + ident + "\\";
  for (const platform::Registry::Entry& e : Store().List()) {
    if (e.name.size() >= prefix.size() && xb::cp852::Upper(e.name.substr(0, prefix.size())) == xb::cp852::Upper(prefix))
      return true;
  }
  return false;
}

void Tone(Session& s) { s.console().Bell(); }

// Closes every table, the operator table included, before drawing the warning; EndProgram(1) does
// not return.
[[noreturn]] void Intruder(Session& s) {
  if (s.hooks().close_tables) s.hooks().close_tables();
  data::DBCLOSEANY(s);
  data::VELTCLOSE(s, kOperatorTable);
  const std::string warning = Text("U W A G A !!! - Próba uruchomienia programu przez osobę nieupoważnioną");
  s.screen().ClearAll(s.Std(C_S));
  s.screen().Write(0, 0, warning, s.Std(C_S));
  Tone(s);
  s.console().Flush();
  s.console().SetFarewell(warning);
  // Keys typed ahead during the attempts must not cut the warning short.
  s.console().ClearKeys();
  (void)s.console().ReadKey(kWarningHoldMs);
  s.EndProgram(1);
}

// The value of the password with the installation's salt, where the stored
// one was made with the fixed salt; nothing when the installation has no
// salt and none can be made.
std::optional<int64_t> RenewedCheckValue(Session& s, const std::string& ident, std::string_view password) {
  // With create true a missing salt is made now, so the fixed-salt value can be replaced by a
  // salted one.
  const InstallationSalt* salt = UsersSalt(s, true);
  if (!salt) return std::nullopt;
  return PasswordCheckValue(salt, ident, password);
}

// Each pass asks the identifier (first proposed from LAST_ID.CFG, then as last typed), checks the
// password, refuses level 6, then locks the record unless another module holds it. Escaping the
// identifier prompt returns false; after a wrong entry the first alert button tries again and the
// second returns false.
bool LoginDialog(Session& s) {
  LoginState& st = Login(s);
  xb::Table* t = data::Areas(s).table(kOperatorTable);
  std::string proposal;
  {
    std::ifstream f(kLastIdFile, std::ios::binary);
    std::getline(f, proposal);
    proposal = TrimLine(proposal);
  }
  const std::string rule(36, '\xC4');
  for (int pass = 1;; ++pass) {
    // Every pass counts, whatever ended the one before, including refused rights and a failed
    // lock: five failed passes end the program on the sixth.
    if (pass > 5) Intruder(s);
    TextEntry id_entry;
    id_entry.proposal = proposal;
    id_entry.width = 8;
    id_entry.upper = true;
    const std::optional<std::string> typed =
        AskText(s, Text("Podaj identyfikator użytkownika;;") + rule + ";" + Text("Aktualna data: ") + Now("%y.%m.%d"),
                id_entry);
    if (!typed) return false;
    const std::string ident = TrimLine(*typed);
    proposal = ident;
    std::optional<Operator> o = FindActive(*t, ident);
    bool accepted = false;
    // A value of the fixed salt, to be stored anew with the installation's.
    std::optional<int64_t> renewed;
    if (o) {
      // A login never makes the salt just to check; with none found, values of the fixed salt are
      // compared.
      const InstallationSalt* salt = UsersSalt(s, false);
      // An operator whose check value is that of the empty password is let in without being asked.
      PasswordMatch match = HasNoPassword(salt, o->ident, o->check);
      if (match != PasswordMatch::kNo) {
        if (match == PasswordMatch::kYesFixedSalt) renewed = RenewedCheckValue(s, o->ident, "");
      } else {
        TextEntry pw;
        pw.width = MaxPasswordLength(s);
        pw.upper = false;
        pw.masked = true;
        pw.allow_empty = true;
        std::optional<std::string> password = AskText(s, o->ident + Text(" podaj hasło"), pw);
        // An escaped password prompt leaves match at kNo and counts as a wrong password.
        if (password) match = MatchPassword(salt, o->ident, *password, o->check);
        if (match == PasswordMatch::kYesFixedSalt) renewed = RenewedCheckValue(s, o->ident, *password);
        // The typed password is overwritten once its value has been compared and renewed.
        if (password) std::fill(password->begin(), password->end(), '\0');
      }
      accepted = match != PasswordMatch::kNo;
    }
    if (!accepted) {
      Tone(s);
      const int answer =
          MYALERT(s, Text("Podałeś błędne dane !;Czy chcesz zalogować się;jako inny użytkownik?"), {"Nie", "Tak"});
      if (answer == 2) return false;
      continue;
    }
    // A level of 6 or more refuses, and so does a missing or non-digit rights character, since
    // RightsLevel gives 6 for those.
    if (RightsLevel(o->rights, st.system) >= 6) {
      Tone(s);
      MYALERT(s, Text("Użytkownik nr:") + o->number + ", " + o->name + " (" + o->ident + Text(");BRAK UPRAWNIEŃ"));
      continue;
    }
    // Where the operator works in another module, that module holds the
    // record: it is not written then, and a value of the fixed salt waits
    // for a later login.
    if (!WorksInAnotherModule(st, o->ident)) {
      // A lock error and a lock held elsewhere are both taken as the operator already working.
      if (auto locked = t->LockRecord(o->recno); !locked.ok() || !*locked) {
        MYALERT(s, Text("Błąd podczas logowania. Prawdopodobnie użytkownik już pracuje."));
        continue;
      }
      if (t->GoTo(o->recno).ok()) {
        bool put = t->Put("NRMOD", xb::Value::Num(st.system)).ok();
        if (put && renewed) put = t->Put("HASLO", xb::Value::Num(static_cast<double>(*renewed))).ok();
        // o->check takes the renewed value only after both Puts and the Commit succeed, so it
        // matches what is stored; a failed GoTo writes nothing and the login still succeeds.
        if (put && t->Commit().ok() && renewed) o->check = *renewed;
      }
      (void)platform::WriteWholeFile(kLastIdFile, o->ident);
    }
    st.op = std::move(o);
    return true;
  }
}

}  // namespace

// Made on first use; later calls share the same state through session.login.
LoginState& Login(Session& session) {
  if (!session.login) session.login = std::make_shared<LoginState>();
  return *session.login;
}

// E.g. rights "00003" with system 5 reads '3' and gives 3, "5555" with system 5 lies beyond the
// string and gives 6, and a non-digit character there also gives 6.
int RightsLevel(std::string_view rights, int system) {
  if (system <= 0 || static_cast<size_t>(system) > rights.size()) return 6;
  const char c = rights[static_cast<size_t>(system - 1)];
  return c >= '0' && c <= '9' ? c - '0' : 6;
}

int USER_LEVEL(Session& s) {
  const LoginState& st = Login(s);
  return st.op ? RightsLevel(st.op->rights, st.system) : 6;
}

// True for a level below 6 and no higher than n: rights "00003" give level 3, so n of 4 or 5
// passes; with no operator the level is 6 and nothing passes.
bool USER_RMOD(Session& s, int n, int system) {
  const LoginState& st = Login(s);
  const int level = st.op ? RightsLevel(st.op->rights, system) : 6;
  return level < 6 && level <= n;
}

bool USER_RIGHT(Session& s, int n) { return USER_RMOD(s, n, Login(s).system); }

std::string USER_STR(Session& s) {
  const LoginState& st = Login(s);
  return st.op ? st.op->number : std::string();
}

// Reads until 27 bytes have come, a poll times out, or read ends, each wait getting the full
// timeout anew. Only exactly 27 bytes beginning with "WIN_VELT_IF" count, and the 16 bytes after
// those 11 are returned.
std::string ReadShellGreeting(int fd, int timeout_ms) {
  std::string got;
  while (got.size() < 27) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    char buf[27];
    const ssize_t n = ::read(fd, buf, 27 - got.size());
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  if (got.size() != 27 || !got.starts_with("WIN_VELT_IF")) return {};
  return got.substr(11);
}

std::string ShellArea(const LoginState& state) { return "SHELL" + state.mark + "\\"; }

// Without a usable users table the screen is cleared and the program ends. With a shell mark, the
// operator stored under SHELL<mark>\USERS\DATA is taken over when it parses and has a level below
// 6; otherwise the dialog runs. A failed login restores the previous operator.
bool UZYTKOWNIK(Session& s) {
  LoginState& st = Login(s);
  if (!data::Areas(s).table(kOperatorTable) && !data::VELTOPEN(s, kOperatorTable)) {
    s.screen().ClearAll(s.Std(C_S));
    s.EndProgram(1);
  }
  const std::optional<Operator> previous = st.op;
  platform::Registry reg = Store();
  const std::string data_name = ShellArea(st) + "USERS\\DATA";
  bool done = false;
  if (!st.mark.empty()) {
    if (const std::optional<std::string> text = reg.ReadText(data_name)) {
      if (std::optional<Operator> o = FromItem(S2A(*text)); o && RightsLevel(o->rights, st.system) < 6) {
        st.op = std::move(o);
        done = true;
      }
    }
  }
  if (!done) done = LoginDialog(s);
  if (!done) {
    st.op = previous;
    return false;
  }
  // Either registry write failing returns false even though st.op is already set.
  if (!st.mark.empty() && !reg.WriteText(data_name, A2S(ToItem(*st.op)))) return false;
  // E.g. SHELL<mark>\USERS\JAN\5-10:00:00, the entry logout deletes; without a mark it is still
  // written, under "SHELL\".
  st.entry = ShellArea(st) + "USERS\\" + st.op->ident + "\\" + std::to_string(st.system) + "-" + st.login_time;
  return reg.WriteText(st.entry, st.login_time);
}

UnattendedLogin LoginUnattended(Session& s, std::string_view ident, std::string_view password) {
  LoginState& st = Login(s);
  if (!data::Areas(s).table(kOperatorTable) && !data::VELTOPEN(s, kOperatorTable)) return UnattendedLogin::kNoUsers;
  // The identifier is upper-cased in code page 852 and trimmed, matching the dialog's upper-case
  // entry; no salt is made for the check.
  std::optional<Operator> o = FindActive(*data::Areas(s).table(kOperatorTable), TrimLine(xb::cp852::Upper(ident)));
  if (!o) return UnattendedLogin::kRefused;
  const InstallationSalt* salt = UsersSalt(s, false);
  // An operator without a password is let in whatever the run brings, as
  // the dialog never asks one.
  if (HasNoPassword(salt, o->ident, o->check) == PasswordMatch::kNo &&
      MatchPassword(salt, o->ident, password, o->check) == PasswordMatch::kNo) {
    return UnattendedLogin::kRefused;
  }
  if (RightsLevel(o->rights, st.system) >= 6) return UnattendedLogin::kNoRights;
  st.op = std::move(o);
  return UnattendedLogin::kLoggedIn;
}

const InstallationSalt* UsersSalt(Session& s, bool create) {
  LoginState& st = Login(s);
  // Looked for again while there is none: another station may make it
  // between two attempts, and store its operators' values with it.
  if (!st.salt) {
    if (const xb::Table* t = data::Areas(s).table(kOperatorTable)) {
      // The salt is looked for in the directory of the open users table; with no table open
      // nothing is found and nullptr is returned.
      st.salt = LoadInstallationSalt(data::DirName(t->path()), create);
    }
  }
  return st.salt ? &*st.salt : nullptr;
}

// Needs a logged-in operator and the open users table. The value is computed before both entries
// are wiped, with the salt made when missing. An escaped second prompt counts as a mismatch. The
// lock taken at login is reused, else one is taken here. st.op->check follows the Put even when
// the Commit then fails.
bool ChangePassword(Session& s) {
  LoginState& st = Login(s);
  xb::Table* t = data::Areas(s).table(kOperatorTable);
  if (!st.op || !t) return false;
  TextEntry pw;
  pw.width = MaxPasswordLength(s);
  pw.upper = false;
  pw.masked = true;
  std::optional<std::string> a = AskText(s, Text("Podaj nowe hasło"), pw);
  if (!a) return false;
  std::optional<std::string> b = AskText(s, Text("Powtórz nowe hasło"), pw);
  const bool same = b && *a == *b;
  int64_t value = same ? PasswordCheckValue(UsersSalt(s, true), st.op->ident, *a) : 0;
  std::fill(a->begin(), a->end(), '\0');
  if (b) std::fill(b->begin(), b->end(), '\0');
  if (!same) {
    MYALERT(s, Text("Hasła nie są zgodne."));
    return false;
  }
  if (!t->IsRecordLocked(st.op->recno)) {
    if (auto locked = t->LockRecord(st.op->recno, true); !locked.ok() || !*locked) return false;
  }
  if (!t->GoTo(st.op->recno).ok() || !t->Put("HASLO", xb::Value::Num(static_cast<double>(value))).ok()) return false;
  st.op->check = value;
  return t->Commit().ok();
}

// system is set first so the login checks rights for it; StartOfWork failing, or any call after
// the first, returns false with no login. A mode with 'H' skips the login, and the module is still
// registered.
bool STARTER(Session& s, int system, std::string_view mode) {
  LoginState& st = Login(s);
  st.system = system;
  if (!StartOfWork(s) || st.first_call_done) return false;
  st.first_call_done = true;
  // The shell greets the modules it starts through a pipe; a module started
  // from a terminal has nobody to greet it.
  if (!::isatty(0)) st.mark = ReadShellGreeting(0, 200);
  st.started = std::time(nullptr);
  st.login_time = Now("%H:%M:%S");
  const bool started = mode.find('H') != std::string_view::npos || UZYTKOWNIK(s);
  // Only now is the operator known, whose identifier the entry carries.
  if (started) RegisterModule(s, st.started);
  return started;
}

// Every hook but starter captures the session's address, so they must not outlive the session;
// starter takes its session as an argument instead.
void ConnectLogin(Session& session) {
  Hooks& h = session.hooks();
  Session* s = &session;
  h.starter = [](Session& ss, int system, std::string_view mode) { return STARTER(ss, system, mode); };
  h.user_right = [s](int n) { return USER_RIGHT(*s, n); };
  h.user_str = [s] { return USER_STR(*s); };
  h.user_ident = [s] { return Login(*s).op ? Login(*s).op->ident : std::string(); };
  h.user_name = [s] { return Login(*s).op ? Login(*s).op->name : std::string(); };
  h.user_level = [s] { return std::to_string(USER_LEVEL(*s)); };
  // Deletes only the per-login entry, leaving the DATA entry in place; because entry is cleared, a
  // second logout does nothing.
  h.logout = [s] {
    LoginState& st = Login(*s);
    if (!st.entry.empty()) Store().Delete(st.entry);
    st.entry.clear();
  };
}

}  // namespace shell
