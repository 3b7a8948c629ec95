// NEWNAME: new names of the product cards from a text file an operator
// prepared by hand, one item a line: the index, a TAB, the name.  The file
// is read in UTF-8 or code page 852 (recognised from its bytes); a file in
// any other encoding changes nothing.  A line that cannot be taken as it
// stands (no TAB, an index no card has, a name that does not fit in NAZWA
// and NAZWA1 or has characters code page 852 lacks) gets its line of the
// check report and changes nothing; every name written goes through the
// repair journal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checks/check.h"

namespace shell {
class Session;
}

namespace maintenance {

// The encoding of a names file.
enum class TextEncoding { kCp852, kUtf8, kOther };
// UTF-8 when the bytes are valid UTF-8 with a character beyond ASCII; code
// page 852 when the letters beyond ASCII are Polish letters of that page
// rather than of the Windows or ISO pages; otherwise (or with NUL bytes,
// UTF-16) another encoding.  Plain ASCII counts as code page 852.
TextEncoding DetectEncoding(std::string_view bytes);

// RDTXTFILE's split: lines at LF (a CR before it dropped), each with the
// leading blanks and TABs and the trailing blanks removed, then cut at TAB
// into fields trimmed of blanks; a line ending in TAB has an empty last
// field.
std::vector<std::vector<std::string>> SplitRows(std::string_view text);

// The name cut into lines of `width` at word boundaries (a word longer than
// a line is cut inside); as many lines as it takes.
std::vector<std::string> WrapWords(std::string_view name, size_t width);

checks::CheckSpec ProductNamesImport();

// Registers NEWNAME.
void ConnectProductNames(shell::Session& session);

}  // namespace maintenance
