// The two transports that carry UFI commands over the USB link: CBI (the
// command block on endpoint 0, the data on the bulk endpoints, two status
// bytes on the interrupt endpoint: ASC and ASCQ) and Bulk-Only (a command
// block wrapper and a status wrapper on the bulk endpoints). Each runs the
// drive's commands in order until the link goes away, and answers each only
// once the drive's timing model says it is done.
#ifndef ZANTORIX_UFI_TRANSPORT_H
#define ZANTORIX_UFI_TRANSPORT_H

#include <mutex>

#include "drive.h"
#include "functionfs.h"

namespace ufi {

// `drivelock` guards `drive`, which the control channel changes meanwhile.
void servecommands(Link *link, Drive *drive, std::mutex *drivelock);

} // namespace ufi

#endif
