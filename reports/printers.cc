/*
 * Keeps each print queue's settings in the user's registry store, and keeps the printer chosen for
 * a list in the store or, failing that, in an INI file of the installation. It also sends finished
 * print files to a queue. Settings are stored as text: numbers as decimal digits, flags as
 * "T"/"F", and control sequences as comma-separated byte codes; on loading, any text that does not
 * parse leaves the default. The session's PrintState holds the current printer: CurrentPrinter
 * loads the system default on first use, and ReloadDefaultPrinter or UsePrinterForList replace it.
 * SendToPrinter converts the print file into a temporary copy in the queue's character set,
 * submits that copy and removes it.
 */
#include "reports/printers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/fd_io.h"
#include "platform/print_queue.h"
#include "platform/registry.h"
#include "shell/datasets.h"
#include "shell/ini.h"
#include "session/session.h"
#include "xbase/cp852.h"

namespace reports {

namespace {

// Printer settings live under DRUKARKI\<queue>\<value>. List choices live under
// ZESTAWIENIE-DRUKARKA\<key> in the store, and in a section of that name in kListFile.
constexpr char kConfigKey[] = "DRUKARKI\\";
constexpr char kListKey[] = "ZESTAWIENIE-DRUKARKA";
constexpr char kListFile[] = "WPRNRAP.INI";

// Failures name the file concerned, not a step.
xb::Status PrintError(xb::GenCode gen, std::string description, std::string filename = {}, int os_errno = 0) {
  return platform::PrintError(gen, std::move(description), {}, std::move(filename), os_errno);
}

// The user's store, or nothing when there is no place for it.
std::optional<platform::Registry> Store() {
  // An empty default path means no store can be opened, so callers fall back to defaults or to the
  // INI file.
  std::string path = platform::Registry::DefaultPath();
  if (path.empty()) return std::nullopt;
  return platform::Registry(std::move(path));
}

// One key for one name: a "\" would open a sub-key.
std::string KeyPart(std::string_view name) {
  std::string part(name);
  for (char& c : part) {
    // For example "A\B" becomes "A/B", which keeps the name one level under its parent key.
    if (c == '\\') c = '/';
  }
  return part;
}

std::string ConfigValue(std::string_view queue, std::string_view value) {
  // For example, queue "biuro" and value "DLUGOSC" give "DRUKARKI\biuro\DLUGOSC".
  return kConfigKey + KeyPart(queue) + "\\" + std::string(value);
}

std::optional<int> Number(const std::optional<std::string>& text, int low, int high) {
  // Digits only, at most six of them, so atoi gets no sign, space or empty text and its result
  // stays within 999999.
  if (!text || text->empty() || text->size() > 6 || text->find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int n = std::atoi(text->c_str());
  // For example, "0" checked against a low of 1 gives nothing, so the caller keeps its default.
  if (n < low || n > high) return std::nullopt;
  return n;
}

std::optional<bool> Flag(const std::optional<std::string>& text) {
  // Only an exact uppercase "T" or "F" counts; any other text, or a missing value, leaves the
  // caller's default.
  if (text == "T") return true;
  if (text == "F") return false;
  return std::nullopt;
}

std::string ByteCodes(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // For example, "\x1bM\x0f" becomes "27,77,15", and an empty sequence becomes "".
    if (!out.empty()) out += ',';
    out += std::to_string(c);
  }
  return out;
}

// "27,77" to the bytes; nothing for a text that is not such a list.
std::optional<std::string> FromByteCodes(const std::string& text) {
  std::string bytes;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    // The last code has no comma after it.
    if (end == std::string::npos) end = text.size();
    const std::optional<int> code = Number(text.substr(start, end - start), 0, 255);
    // A single bad item rejects the whole text, for example "300" in "27,300" or an empty item
    // between two commas.
    if (!code) return std::nullopt;
    bytes += static_cast<char>(*code);
    // Steps past the comma; once past the end the loop stops. An empty text never enters the loop
    // and gives empty bytes.
    start = end + 1;
  }
  return bytes;
}

std::string TempDirectory() {
  const char* t = std::getenv("TMPDIR");
  // Only an absolute TMPDIR is used; an empty or relative one falls back to /tmp.
  return t && *t == '/' ? t : "/tmp";
}

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Reads the whole file in binary so CR, LF and form feeds reach the queue unchanged.
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Hitting end of file is expected here; only bad(), a read error, counts as failure.
  return !in.bad();
}

}  // namespace

std::string NormalCharset(std::string_view charset) {
  // Case is folded first, so "cp852" and "utf8" are accepted as well.
  const std::string upper = xb::cp852::Upper(charset);
  if (upper == "UTF-8" || upper == "UTF8") return "UTF-8";
  if (upper == "CP852" || upper == "852" || upper == "IBM852") return "CP852";
  return "";
}

std::vector<std::string> SystemPrinters() {
  auto queues = platform::ListPrintQueues();
  // A failing print system gives an empty list rather than an error.
  return queues.ok() ? std::move(queues).value() : std::vector<std::string>{};
}

std::optional<std::string> SystemDefaultPrinter() {
  auto queue = platform::DefaultPrintQueue();
  return queue.ok() ? queue.value() : std::nullopt;
}

PrinterConfig LoadPrinterConfig(std::string_view queue) {
  PrinterConfig c;
  c.name = std::string(queue);
  // With no queue name there is nothing to look up, so the config keeps its defaults.
  if (queue.empty()) return c;
  const std::optional<platform::Registry> store = Store();
  if (!store) return c;
  auto read = [&](std::string_view value) { return store->ReadText(ConfigValue(queue, value)); };
  // Each value replaces its default only when present and valid; for example, a stored "abc" or
  // "0" leaves the page length at 66.
  if (auto n = Number(read("DLUGOSC"), 1, 999)) c.page_length = *n;
  if (auto n = Number(read("SZEROKOSC"), 1, 999)) c.page_width = *n;
  if (auto f = Flag(read("CIAGLY"))) c.continuous = *f;
  if (auto f = Flag(read("SUROWY"))) c.raw = *f;
  if (auto t = read("KODOWANIE"); t && !NormalCharset(*t).empty()) c.charset = NormalCharset(*t);
  // A present but malformed sequence becomes empty.
  if (auto t = read("NORMALNY")) c.normal_sequence = FromByteCodes(*t).value_or("");
  if (auto t = read("SKONDENSOWANY")) c.condensed_sequence = FromByteCodes(*t).value_or("");
  return c;
}

xb::Status SavePrinterConfig(const PrinterConfig& printer) {
  if (printer.name.empty()) return PrintError(xb::GenCode::kArg, "no printer to store the configuration of");
  std::optional<platform::Registry> store = Store();
  if (!store) return PrintError(xb::GenCode::kWrite, "no place for the registry store (HOME is not set)");
  // Every field is written, defaults included, so LoadPrinterConfig returns exactly these values.
  const std::pair<const char*, std::string> values[] = {
      {"DLUGOSC", std::to_string(printer.page_length)},
      {"SZEROKOSC", std::to_string(printer.page_width)},
      {"CIAGLY", printer.continuous ? "T" : "F"},
      {"KODOWANIE", NormalCharset(printer.charset).empty() ? "UTF-8" : NormalCharset(printer.charset)},
      {"SUROWY", printer.raw ? "T" : "F"},
      {"NORMALNY", ByteCodes(printer.normal_sequence)},
      {"SKONDENSOWANY", ByteCodes(printer.condensed_sequence)},
  };
  for (const auto& [name, text] : values) {
    std::string error;
    // Stops at the first failed write; values already written stay in the store.
    if (!store->WriteText(ConfigValue(printer.name, name), text, &error)) {
      return PrintError(xb::GenCode::kWrite, error, store->path());
    }
  }
  return xb::Status::Ok();
}

PrintState& Printing(shell::Session& session) {
  // The state is created on first use and then shared by every later call for this session.
  if (!session.printing) session.printing = std::make_shared<PrintState>();
  return *session.printing;
}

const PrinterConfig& CurrentPrinter(shell::Session& session) {
  PrintState& state = Printing(session);
  // Only the first call loads the default; later calls keep the loaded printer until
  // ReloadDefaultPrinter or UsePrinterForList replaces it.
  if (!state.loaded) ReloadDefaultPrinter(session);
  return state.current;
}

void ReloadDefaultPrinter(shell::Session& session) {
  PrintState& state = Printing(session);
  const std::optional<std::string> queue = SystemDefaultPrinter();
  // With no system default, current becomes a config with the name "", which SendToPrinter
  // refuses.
  state.current = queue ? LoadPrinterConfig(*queue) : PrinterConfig{};
  state.loaded = true;
}

std::string ListPrinterKey(shell::Session& session, std::string_view identity) {
  std::string key = KeyPart(identity);
  // For example, "KONTR_UJ2" with FLAGPRNZEST true and data set 7 gives "KONTR_UJ2_7"; set 0 adds
  // nothing and shares the plain key.
  if (session.vars().Logical("FLAGPRNZEST")) {
    if (const int set = shell::DataSets(session).current.set(); set != 0) key += "_" + std::to_string(set);
  }
  return key;
}

std::optional<std::string> RememberedPrinter(shell::Session& session, std::string_view identity) {
  const std::string key = ListPrinterKey(session, identity);
  if (const std::optional<platform::Registry> store = Store()) {
    std::optional<std::string> queue = store->ReadText(std::string(kListKey) + "\\" + key);
    // An empty stored value counts as no choice and falls through to the INI file.
    if (queue && !queue->empty()) return queue;
  }
  // Choices made while the store could not be used.
  if (const std::optional<std::string> path = session.InstallFile(kListFile)) {
    if (const std::optional<shell::IniFile> ini = shell::ReadIniFile(*path)) {
      std::optional<std::string> queue = ini->Get(kListKey, key);
      if (queue && !queue->empty()) return queue;
    }
  }
  return std::nullopt;
}

xb::Status StorePrinterForList(shell::Session& session, std::string_view identity, std::string_view queue) {
  // A line end in the name would write a line of its own into the file.
  if (!queue.empty() && !platform::ValidQueueName(queue)) {
    return PrintError(xb::GenCode::kArg, "not a print queue name: \"" + std::string(queue) + "\"");
  }
  const std::string key = ListPrinterKey(session, identity);
  const std::string value_name = std::string(kListKey) + "\\" + key;
  const std::optional<std::string> path = session.InstallFile(kListFile);
  std::string error;
  if (std::optional<platform::Registry> store = Store()) {
    const bool stored = queue.empty() ? store->Delete(value_name, &error) : store->WriteText(value_name, queue, &error);
    if (stored) {
      // An older choice in the file would outlive this one.
      if (path && ::access(path->c_str(), F_OK) == 0) {
        shell::UpdateIniFile(*path, [&](shell::IniFile& ini) { return ini.Remove(kListKey, key); });
      }
      return xb::Status::Ok();
    }
  } else {
    // The message is kept so that a failure of the INI file below reports both causes.
    error = "no place for the registry store (HOME is not set)";
  }
  if (!path) return PrintError(xb::GenCode::kWrite, error + "; the installation directory is out of reach", kListFile);
  std::string ini_error;
  const bool written = shell::UpdateIniFile(
      *path,
      [&](shell::IniFile& ini) {
        // Forgetting removes the key, and Remove's result becomes the update's result.
        if (queue.empty()) return ini.Remove(kListKey, key);
        ini.Set(kListKey, key, queue);
        return true;
      },
      &ini_error);
  if (!written) return PrintError(xb::GenCode::kWrite, error + "; " + ini_error, *path);
  return xb::Status::Ok();
}

void UsePrinterForList(shell::Session& session, std::string_view identity) {
  const std::optional<std::string> queue = RememberedPrinter(session, identity);
  // With nothing remembered, the list prints on the system default.
  if (!queue) {
    ReloadDefaultPrinter(session);
    return;
  }
  PrintState& state = Printing(session);
  state.current = LoadPrinterConfig(*queue);
  // Marking the state loaded stops CurrentPrinter from replacing this printer with the default.
  state.loaded = true;
}

xb::Status SendToPrinter(const PrinterConfig& printer, const std::string& path) {
  if (printer.name.empty()) return PrintError(xb::GenCode::kArg, "no printer chosen", path);
  // The name is checked here too, because it goes to the print command whatever its source.
  if (!platform::ValidQueueName(printer.name)) {
    return PrintError(xb::GenCode::kArg, "not a print queue name: \"" + printer.name + "\"", path);
  }
  const std::string charset = NormalCharset(printer.charset);
  if (charset.empty()) return PrintError(xb::GenCode::kArg, "unknown character set \"" + printer.charset + "\"", path);
  std::string text;
  // Reports the errno left by the failed read.
  if (!ReadFile(path, &text)) return PrintError(xb::GenCode::kRead, "cannot read the print file", path, errno);
  // Control characters are ASCII and pass the conversion unchanged, so
  // form feeds and line ends stay where the print run put them.
  if (charset == "UTF-8") text = xb::cp852::ToUtf8(text);

  std::string temp = TempDirectory() + "/mzprint-XXXXXX";
  // mkstemp replaces XXXXXX in place, so temp then holds the real name that unlink removes.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return PrintError(xb::GenCode::kCreate, "cannot create a temporary file", temp, errno);
  if (!platform::WriteFully(fd, text)) {
    // errno is saved before close and unlink, which may change it.
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return PrintError(xb::GenCode::kWrite, "cannot write a temporary file", temp, err);
  }
  ::close(fd);
  // "/x/WYDRUK.PRN" gives the title "WYDRUK.PRN"; with no slash, npos + 1 wraps to 0 and the title
  // is the whole path.
  const std::string title = path.substr(path.find_last_of('/') + 1);
  xb::Status st = platform::SubmitPrintJob({.queue = printer.name, .path = temp, .title = title, .raw = printer.raw});
  ::unlink(temp.c_str());
  return st;
}

}  // namespace reports
