// The drive's control channel: what a scenario does to the drive while the
// program runs, one command a line, each answered with one line ("OK", "OK"
// and what was asked for, or "ERROR" and why):
//
//   insert PATH [offset=BYTES] [sectors=N] [protected] [unformatted] [nocapacity]
//                    a medium goes in (the sectors in PATH from BYTES on; N
//                    is 2880 or 1440), write-protected, unformatted, and
//                    with READ CAPACITY failing while unformatted
//   eject            the medium comes out
//   protect on|off   the write-protect tab slid, the medium staying in
//   weak LBA [P]     sector LBA reads fail, always or each with probability P
//   seed N           the draws for weak sectors start from N
//   hang OPCODE [AT] the next command with OPCODE (hex; starting at sector
//                    AT, or for FORMAT UNIT formatting track AT) hangs until
//                    the host resets the drive
//   slide OPCODE [AT] the write-protect tab slid shut as that command comes
//   timed on|off     the timing model on or off
//   state            "OK medium SECTORS formatted TRACKS protect on|off", or
//                    "OK no medium"
#ifndef ZANTORIX_UFI_CONTROL_H
#define ZANTORIX_UFI_CONTROL_H

#include <string>

#include "drive.h"

namespace ufi {

std::string control(Drive &drive, const std::string &line);

} // namespace ufi

#endif
