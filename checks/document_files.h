// The document files check: every line of the working documents (DOKP) and
// of the turnovers (OBRP) against its header and its stock card, and the
// posting month of the turnover lines against their dates.  Lines without a
// header were never counted into a card; the operator may delete them.
#pragma once

#include <cstdint>

#include "checks/check.h"

namespace shell {
class Session;
}

namespace checks {

// The kinds of document file.
enum class DocumentFile { kWorking = 1, kTurnover = 2 };

// How one pass over a document file ended.
struct DocumentFilePass {
  bool ran = false;          // the tables were opened and walked
  bool interrupted = false;  // stopped with Esc and "TAK": every table closed, the report too
  bool failed = false;       // a table or index could not be read to its end (told)
  uint64_t found = 0;        // lines listed, of every kind
};

// OBROTKI(kind, checkMonth): the pass over one document file.  The repair
// run names the question whether to delete the lines without headers
// ("skasowac-pozycje").
DocumentFilePass OBROTKI(shell::Session& session, CheckIo& io, const CheckSpec& spec, DocumentFile kind,
                         bool check_month);

// The question of OBROTKI, for the checks that run it.
shell::Question DeleteHeaderlessQuestion();

CheckSpec DocumentFilesCheck();

// OBR_KONTR = SPOJOBROT: the menu's check of both document files.
void OBR_KONTR(shell::Session& session);

void ConnectDocumentFiles(shell::Session& session);

}  // namespace checks
