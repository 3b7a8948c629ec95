// Memory-variable files (".mem"): the warehouse parameters "kcmem.mem",
// the client parameters "klmem.mem", the module parameters "MZMEM.MEM" and
// the framework's options "DODPAR.MEM".  Other programs of the suite write
// and read the same files, so the layout is theirs, byte for byte:
//
//   per variable a 32-byte header and the value, then one byte 0x1A;
//   header: 0..10 name (upper case, at most 10 characters, zero-padded),
//           11 type letter | 0x80 (C N D L), 12..15 zero,
//           16..17 C: length + 1 (little-endian), N: width and decimals,
//                  D and L: 1 and 0,
//           18..31 zero;
//   value:  C the bytes and a zero byte, N and D (day number) an IEEE
//           double little-endian, L one byte 0 or 1.
//
// Reading accepts what other writers leave: garbage in the reserved
// bytes, type letters without the high bit, a timestamp (its day is
// taken), a file without the closing 0x1A.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/session.h"
#include "xbase/status.h"
#include "xbase/value.h"

namespace shell {

struct MemVariable {
  std::string name;
  xb::Value value;
};

// The file image of `vars`; values that cannot be stored (no value) are
// left out, texts longer than the format holds are cut.
std::string EncodeMem(const std::vector<MemVariable>& vars);
// The variables of a file image, in file order; an error for a cut or
// damaged image.
xb::Status DecodeMem(std::string_view bytes, std::vector<MemVariable>* vars);

// Whether a variable name matches a SAVE mask: "*" any run of characters,
// "?" one character, letter case ignored; an empty mask matches all.
bool NameMatches(std::string_view name, std::string_view mask);

// The file at `path`, read or written whole.  Writing goes to a new file
// beside it that replaces the old one only when complete, so a program
// reading the file meanwhile sees the old or the new contents.
xb::Status ReadMemFile(const std::string& path, std::vector<MemVariable>* vars);
xb::Status WriteMemFile(const std::string& path, const std::vector<MemVariable>& vars);

// RESTORE FROM ... ADDITIVE: each variable of the file overwrites the
// visible one of that name or becomes a private of the current procedure;
// every other variable stays.  False when the file does not exist; a file
// that cannot be read raises a RuntimeError.
bool RestoreMem(Session& session, const std::string& path);
// SAVE TO ... ALL LIKE mask: the visible variables whose names match.  A
// failed write is tried again for a while (another station may hold the
// file), then raises a RuntimeError.
void SaveMem(Session& session, const std::string& path, std::string_view mask);

// The host path of a file in the directory of a directory key of the
// current data set ("" before one is chosen: the current directory).
// Nothing when the path would leave the installation root.
std::optional<std::string> DataSetFile(Session& session, std::string_view key, std::string_view name);

// "kcmem.mem" of key "05_BA1": restored in adding mode at start and after a
// change of data set; the variables "MKC*" saved back by the change of
// warehouse month.  Restore returns false when there is no file.
bool RestoreWarehouseParameters(Session& session);
void SaveWarehouseParameters(Session& session);
// "klmem.mem" of key "04_BA0", restored after a change of data set.
bool RestoreClientParameters(Session& session);

}  // namespace shell
