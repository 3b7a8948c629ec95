// What the start of work sets up once per process besides the colours:
// the environment defaults (the xBase settings, the display, printer and
// mouse variables with the overrides of "DODPAR.MEM"), the global hot
// keys, and the configuration parts wired into the session.
#pragma once

#include "session/session.h"

namespace shell {

// The defaults, as public variables and settings:
//   SET DELETED ON, EXACT OFF, CENTURY OFF (dates "yy.mm.dd"), EPOCH 1930;
//   forms in overwrite mode, a full field waiting for Enter (the cursor
//   is put off by the start of work);
//   S "Kelvora" (the frame's corner), MEMMEMO .F., MAXHASLO 25, IND "NTX";
//   PRNBELL 1, PRNDW "W", PRNELITE 'chr(27)+"M"', PRNKONDE "chr(15)",
//   PRNLW 65, PRNNORMA "chr(18)", PRNPAP "C", PRNPRN "LPT1", PRNPRZER 2,
//   PRNTF 5, PRNTR 5, PRNWYS .T.;
//   DODMOUSEBTN 1002, DODMOUSEBTNREV 1004, DODMOUSEMOVE .T., DODMOUSEDBL
//   1006, DODMOUSEDBLREV 1007; FLAGMTEWID .F., FLAGPRNDFLT .T.;
// then "DODPAR.MEM" of the current directory, when there is one, is
// restored (its DOD* variables made public) and DODBELL, DODPRZER, DODTF,
// DODTR, DODMTEWID and DODPRNDFLT replace PRNBELL, PRNPRZER, PRNTF, PRNTR,
// FLAGMTEWID and FLAGPRNDFLT.  A damaged "DODPAR.MEM" raises a RuntimeError.
void SetEnvironmentDefaults(Session& session);

// Ctrl+F10 toggles MEMMEMO and, inside a menu, redraws the menu instead of
// running its item; Ctrl+P (viewer of printed output), Ctrl+Q (where the
// operator is), Ctrl+O (active operators) and Alt+S (mail) belong to the
// suite's framework and say so.
void SetHotKeys(Session& session);

// Makes the configuration parts reachable through the session: the
// procedures found by name (GCFG*, GCFGINFO, INFOPROGRAMU) and, where no
// other part has set them, the hooks of the information panel, the
// registry section of the error report, the window geometry and the
// register of running modules at the end of work, and the warehouse
// parameters after the choice of the data set.
void ConnectConfiguration(Session& session);

}  // namespace shell
