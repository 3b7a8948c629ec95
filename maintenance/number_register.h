// EWNR: the register of the document-number registry (DOKNR.DBF).  The
// operator lists the series records and, with write rights, adds, changes
// and deletes them in the register window (register code "EN"); the list
// can be printed.  The warehouse field offers the warehouses of JORG.
#pragma once

namespace shell {
class Session;
}

namespace maintenance {

void EWNR(shell::Session& session);

// Registers EWNR and the register's role and printing functions by name.
void ConnectNumberRegister(shell::Session& session);

}  // namespace maintenance
