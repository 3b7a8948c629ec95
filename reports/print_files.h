// "Obsługa zbiorów wydrukowych": the print files (*.PRN) of the current
// directory, to look through, delete or send to the printer again.
#pragma once

#include <string>
#include <vector>

namespace shell {
class Session;
}

namespace reports {

// The names of the print files of the current directory, sorted.
std::vector<std::string> PrintFiles();
bool HasPrintFiles();
void PrintFilesManager(shell::Session& session);

}  // namespace reports
