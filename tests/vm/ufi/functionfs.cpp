/*
 * Plays the device side of a USB floppy drive through Linux FunctionFS. The setup function writes
 * descriptors and strings to endpoint 0 and then opens the data endpoints; afterwards one thread
 * loops on endpoint 0 events while a worker moves data over the bulk and interrupt endpoints. The
 * two share the link under its mutex: a queue of command blocks, an enabled flag and a generation
 * number. A reset raises the generation, which makes the worker's transfers fail until it
 * acknowledges the new number.
 */
#include "functionfs.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace ufi {

namespace {

constexpr std::uint8_t CLASS_MASS_STORAGE = 0x08;
constexpr std::uint8_t SUBCLASS_UFI = 0x04;
constexpr std::uint8_t PROTOCOL_CBI = 0x00;
constexpr std::uint8_t PROTOCOL_BULK_ONLY = 0x50;
constexpr std::uint8_t ADSC = 0x00;              // CBI: a command block on endpoint 0
constexpr std::uint8_t GET_MAX_LUN = 0xFE;       // Bulk-Only
constexpr std::uint8_t BULK_ONLY_RESET = 0xFF;   // Bulk-Only
constexpr std::uint8_t SEND_DIAGNOSTIC = 0x1D;   // CBI's reset is this command block: 1D 04 FF ...
constexpr std::uint8_t REQUEST_CLASS_OUT = 0x21; // class, interface, host to device
// The same request type with the direction bit 0x80 set: device to host.
constexpr std::uint8_t REQUEST_CLASS_IN = 0xA1;

// Low byte first, as USB and FunctionFS expect: 0x0409 goes out as 09 04.
void put16(std::vector<std::uint8_t> &data, unsigned value) {
  data.push_back(static_cast<std::uint8_t>(value));
  data.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(std::vector<std::uint8_t> &data, unsigned value) {
  put16(data, value & 0xFFFF);
  put16(data, value >> 16);
}

// The interface and its endpoints at one speed: bulk in and out, and on CBI
// an interrupt endpoint for the two status bytes.
void interfaceat(std::vector<std::uint8_t> &data, Protocol protocol, unsigned bulk, std::uint8_t interval) {
  const bool cbi = protocol == Protocol::CBI;
  data.insert(data.end(), {9, 4, 0, 0, static_cast<std::uint8_t>(cbi ? 3 : 2), CLASS_MASS_STORAGE, SUBCLASS_UFI,
                           cbi ? PROTOCOL_CBI : PROTOCOL_BULK_ONLY, 1});
  // The order here, in, out, then interrupt, decides which of the files ep1, ep2 and ep3 is which
  // when they are opened.
  for (std::uint8_t address : {std::uint8_t{0x81}, std::uint8_t{0x02}}) {
    data.insert(data.end(), {7, 5, address, 2});
    put16(data, bulk);
    data.push_back(0);
  }
  if (cbi) {
    data.insert(data.end(), {7, 5, 0x83, 3});
    put16(data, 2);
    // At full speed the interval counts milliseconds, so 255 is 255 ms; at high speed it is an
    // exponent, so 9 means 2^8 microframes of 125 us, or 32 ms.
    data.push_back(interval);
  }
}

std::vector<std::uint8_t> descriptors(Protocol protocol) {
  std::vector<std::uint8_t> speeds;
  interfaceat(speeds, protocol, 64, 255); // full speed
  interfaceat(speeds, protocol, 512, 9);  // high speed
  // Descriptors per speed: the interface plus its three or two endpoints.
  const unsigned count = protocol == Protocol::CBI ? 4 : 3;
  std::vector<std::uint8_t> data;
  put32(data, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
  // The length covers the whole blob: five 32-bit header words are 20 bytes, and CBI adds 30 per
  // speed, 80 in all.
  put32(data, static_cast<unsigned>(20 + speeds.size()));
  put32(data, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
  put32(data, count);
  put32(data, count);
  data.insert(data.end(), speeds.begin(), speeds.end());
  return data;
}

std::vector<std::uint8_t> strings() {
  static const char name[] = "UFI floppy drive model";
  std::vector<std::uint8_t> data;
  put32(data, FUNCTIONFS_STRINGS_MAGIC);
  // Four header words, the two-byte language code, and the name with its terminating zero, which
  // sizeof counts.
  put32(data, static_cast<unsigned>(16 + 2 + sizeof name));
  put32(data, 1);
  put32(data, 1);
  put16(data, 0x0409);
  data.insert(data.end(), name, name + sizeof name);
  return data;
}

bool writeall(int fd, const std::vector<std::uint8_t> &data) {
  return write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}

// An empty handler is enough: the default action of SIGUSR1 would end the process, and ignoring
// the signal would not break a blocked read.
void nothing(int) {}

// The command loop gives up what it was doing: its waits end, and a signal
// (installed without SA_RESTART) breaks its blocked endpoint I/O, again
// until it says it has seen the reset.
void interrupt(Link *link, const char *why) {
  if (link->log)
    link->log(why);
  // The caller must not hold the mutex, which is taken here.
  std::unique_lock<std::mutex> lock(link->mutex);
  const unsigned generation = ++link->generation;
  link->commands.clear();
  link->changed.notify_all();
  // One signal could land just before the worker blocks and be lost, so it is repeated every 5 ms.
  // The wait releases the mutex, which lets the worker acknowledge.
  while (link->acknowledged != generation && link->generation == generation) {
    pthread_kill(link->worker, SIGUSR1);
    link->changed.wait_for(lock, std::chrono::milliseconds(5));
  }
}

// A control request answered with a stall: the wrong direction of I/O.
void stall(int ep0, const usb_ctrlrequest &setup) {
  std::uint8_t byte = 0;
  if (setup.bRequestType & USB_DIR_IN) {
    if (read(ep0, &byte, 0) < 0) {
    }
  } else if (write(ep0, &byte, 0) < 0) {
  }
}

void setup(Link *link, const usb_ctrlrequest &request) {
  const unsigned length = request.wLength;
  if (link->protocol == Protocol::CBI && request.bRequestType == REQUEST_CLASS_OUT && request.bRequest == ADSC &&
      length > 0 && length <= 16) {
    std::vector<std::uint8_t> block(length);
    if (read(link->ep0, block.data(), length) != static_cast<ssize_t>(length))
      return;
    // Padding to 12 bytes comes before the reset test, so bytes 1 and 2 exist even for a one-byte
    // block.
    block.resize(12, 0);
    if (block[0] == SEND_DIAGNOSTIC && block[1] == 0x04 && block[2] == 0xFF) {
      interrupt(link, "CBI command block reset");
      return;
    }
    std::lock_guard<std::mutex> lock(link->mutex);
    link->commands.push_back(std::move(block));
    link->changed.notify_all();
    return;
  }
  if (link->protocol == Protocol::BULK_ONLY && request.bRequestType == REQUEST_CLASS_IN &&
      request.bRequest == GET_MAX_LUN && length >= 1) {
    // The highest unit number, not a count: 0 means one unit.
    std::uint8_t lun = 0;
    if (write(link->ep0, &lun, 1) < 0) {
    }
    return;
  }
  if (link->protocol == Protocol::BULK_ONLY && request.bRequestType == REQUEST_CLASS_OUT &&
      request.bRequest == BULK_ONLY_RESET && length == 0) {
    // The worker has let go of the old transfer before the empty read below completes the request
    // for the host.
    interrupt(link, "Bulk-Only mass storage reset");
    if (read(link->ep0, nullptr, 0) < 0) {
    }
    return;
  }
  stall(link->ep0, request);
}

} // namespace

// Returns an empty string on success, else what failed. The order is fixed: FunctionFS creates the
// endpoint files only after it has accepted descriptors and strings.
std::string openfunction(const std::string &folder, Link *link) {
  struct sigaction action {};
  action.sa_handler = nothing; // no SA_RESTART: blocked I/O returns EINTR
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
  link->ep0 = open((folder + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
  if (link->ep0 < 0)
    return folder + "/ep0: " + std::strerror(errno);
  if (!writeall(link->ep0, descriptors(link->protocol)))
    return std::string("descriptors: ") + std::strerror(errno);
  if (!writeall(link->ep0, strings()))
    return std::string("strings: ") + std::strerror(errno);
  int *endpoints[] = {&link->bulkin, &link->bulkout, &link->interrupt};
  const int count = link->protocol == Protocol::CBI ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    std::string name = folder + "/ep" + std::to_string(i + 1);
    *endpoints[i] = open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (*endpoints[i] < 0)
      return name + ": " + std::strerror(errno);
  }
  return "";
}

void serveendpoint0(Link *link) {
  usb_functionfs_event events[8];
  for (;;) {
    ssize_t got = read(link->ep0, events, sizeof events);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return;
    // One read can return several queued events, up to eight here.
    for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof events[0]; ++i) {
      switch (events[i].type) {
      case FUNCTIONFS_ENABLE: {
        if (link->log)
          link->log("configured");
        std::lock_guard<std::mutex> lock(link->mutex);
        link->enabled = true;
        link->changed.notify_all();
        break;
      }
      case FUNCTIONFS_DISABLE:
      case FUNCTIONFS_UNBIND: {
        {
          std::lock_guard<std::mutex> lock(link->mutex);
          // Cleared before the interruption, so a woken worker already sees it; the inner scope
          // frees the mutex that the interruption locks again.
          link->enabled = false;
        }
        interrupt(link, events[i].type == FUNCTIONFS_DISABLE ? "deconfigured (a reset of the port)" : "unbound");
        break;
      }
      case FUNCTIONFS_SETUP:
        setup(link, events[i].u.setup);
        break;
      default:
        break;
      }
    }
  }
}

// True means the transfer ended normally, perhaps short, so the caller must look at the received
// count. False means a reset or an I/O error, including a read broken by the signal.
bool readbulk(Link *link, unsigned generation, std::uint8_t *data, std::size_t length, std::size_t *got) {
  *got = 0;
  while (*got < length) {
    {
      // Held only for the check: keeping it through the blocking read would shut out the reset
      // that has to break that read.
      std::lock_guard<std::mutex> lock(link->mutex);
      if (link->generation != generation)
        return false;
    }
    ssize_t n = read(link->bulkout, data + *got, length - *got);
    if (n < 0)
      return false;
    *got += static_cast<std::size_t>(n);
    // A short packet ends the transfer.
    if (n == 0 || static_cast<std::size_t>(n) % maxpacket(link) != 0)
      break;
  }
  return true;
}

// The generation check keeps an answer to a command from before a reset from reaching the host
// after it. A partial write counts as failure.
bool writein(Link *link, int fd, unsigned generation, const std::uint8_t *data, std::size_t length) {
  {
    std::lock_guard<std::mutex> lock(link->mutex);
    if (link->generation != generation)
      return false;
  }
  return write(fd, data, length) == static_cast<ssize_t>(length);
}

// Asks for the descriptor at the current speed, 64 or 512 bytes; the bulk-in endpoint can stand
// for both, as they share one size. If the query fails, 512 is assumed.
std::size_t maxpacket(Link *link) {
  usb_endpoint_descriptor descriptor{};
  if (ioctl(link->bulkin, FUNCTIONFS_ENDPOINT_DESC, &descriptor) != 0 || descriptor.wMaxPacketSize == 0)
    return 512;
  return descriptor.wMaxPacketSize;
}

} // namespace ufi
