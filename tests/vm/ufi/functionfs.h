// The drive's side of the USB link, on FunctionFS: its interface (mass
// storage, subclass UFI, on CBI or Bulk-Only) described to the gadget, the
// class requests of endpoint 0, and blocking I/O on the endpoints that a
// reset of the host interrupts.
#ifndef ZANTORIX_UFI_FUNCTIONFS_H
#define ZANTORIX_UFI_FUNCTIONFS_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace ufi {

enum class Protocol { CBI, BULK_ONLY };

// What endpoint 0 and the command loop share. `mutex` guards the rest.
struct Link {
  Protocol protocol = Protocol::CBI;
  int ep0 = -1, bulkin = -1, bulkout = -1, interrupt = -1;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<std::uint8_t>> commands; // CBI: command blocks from ADSC
  bool enabled = false;                           // the host has configured the interface
  unsigned generation = 0;                        // one more at each reset or disable
  unsigned acknowledged = 0;                      // the command loop has given up what it did
  pthread_t worker{};                             // the command loop, signalled at a reset
  std::function<void(const std::string &)> log;   // the resets and the host's (de)configuring
};

// Opens FunctionFS mounted at `folder`, writes the interface's descriptors
// and strings, and opens its endpoints into `link`. "" or why it failed.
std::string openfunction(const std::string &folder, Link *link);

// Serves endpoint 0 until the function is unbound: commands (CBI's ADSC),
// GET MAX LUN, the resets. Runs on its own thread.
void serveendpoint0(Link *link);

// Endpoint I/O of the command loop, which a reset or a disable interrupts:
// true when all went (a read may end short at a short packet: `got`).
bool readbulk(Link *link, unsigned generation, std::uint8_t *data, std::size_t length, std::size_t *got);
bool writein(Link *link, int fd, unsigned generation, const std::uint8_t *data, std::size_t length);
// The largest packet of the bulk-in endpoint at the speed the host uses.
std::size_t maxpacket(Link *link);

} // namespace ufi

#endif
