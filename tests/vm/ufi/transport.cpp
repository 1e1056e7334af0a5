#include "transport.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace ufi {

namespace {

constexpr std::uint32_t CBW_SIGNATURE = 0x43425355; // "USBC"
constexpr std::uint32_t CSW_SIGNATURE = 0x53425355; // "USBS"
constexpr std::size_t CBW_BYTES = 31;
constexpr std::uint8_t CSW_FAILED = 1;

Nanos clocknow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Nanos{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::uint32_t le32(const std::uint8_t *p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void putle32(std::uint8_t *p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The command loop's view of the link: the generation it serves. Every wait
// ends when a reset begins a new one.
struct Worker {
  Link *link;
  Drive *drive;
  std::mutex *drivelock;
  unsigned generation = 0;

  // Waits for the next generation's start: acknowledges the reset.
  void acknowledge() {
    std::lock_guard<std::mutex> lock(link->mutex);
    generation = link->generation;
    link->acknowledged = generation;
    link->changed.notify_all();
  }

  bool current() {
    std::lock_guard<std::mutex> lock(link->mutex);
    return link->generation == generation;
  }

  // Waits until the drive is done at `done` (CLOCK_MONOTONIC, which
  // steady_clock is), or until a reset: false then. A hung command waits for
  // the reset alone.
  bool waituntil(Nanos done, bool forever) {
    std::unique_lock<std::mutex> lock(link->mutex);
    auto stale = [&] { return link->generation != generation; };
    if (forever) {
      link->changed.wait(lock, stale);
      return false;
    }
    auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(done));
    return !link->changed.wait_until(lock, deadline, stale);
  }

  Result run(const std::uint8_t *cdb, const std::vector<std::uint8_t> &out, Nanos arrived) {
    std::lock_guard<std::mutex> lock(*drivelock);
    return drive->execute(cdb, out, arrived);
  }

  // The data-in stage: what the drive has, and when that is less than the
  // host asked for and ends on a packet boundary, a zero-length packet, so
  // that the host does not take the status that follows for data.
  bool sendin(const Result &result, std::size_t asked) {
    const std::size_t length = std::min(result.data.size(), asked);
    if (length > 0 && !writein(link, link->bulkin, generation, result.data.data(), length))
      return false;
    if (length < asked && length % maxpacket(link) == 0)
      return writein(link, link->bulkin, generation, nullptr, 0);
    return true;
  }

  bool receive(std::size_t length, std::vector<std::uint8_t> *out) {
    out->assign(length, 0);
    std::size_t got = 0;
    if (length > 0 && !readbulk(link, generation, out->data(), length, &got))
      return false;
    out->resize(got);
    return true;
  }

  // CBI: a command block from endpoint 0, its data, then ASC and ASCQ on
  // the interrupt endpoint, for every command, INQUIRY and REQUEST SENSE
  // included (usb-storage reads them, and ignores them for those two).
  void cbi() {
    for (;;) {
      acknowledge();
      std::vector<std::uint8_t> block;
      {
        std::unique_lock<std::mutex> lock(link->mutex);
        link->changed.wait(lock, [&] { return !link->commands.empty() || link->generation != generation; });
        if (link->generation != generation)
          continue;
        block = std::move(link->commands.front());
        link->commands.pop_front();
      }
      Nanos arrived = clocknow();
      const Stage stage = Drive::stage(block.data());
      std::vector<std::uint8_t> out;
      if (!stage.in && !receive(stage.length, &out))
        continue;
      if (!stage.in)
        arrived = clocknow();
      Result result = run(block.data(), out, arrived);
      if (!waituntil(result.done, result.hang))
        continue;
      if (stage.in && stage.length > 0 && !sendin(result, stage.length))
        continue;
      std::uint8_t status[2] = {0, 0};
      if (!result.good) {
        std::lock_guard<std::mutex> lock(*drivelock);
        status[0] = drive->sense().asc;
        status[1] = drive->sense().ascq;
        // A failure must show in the first byte, which usb-storage tests.
        if (status[0] == 0)
          status[0] = 0xFF;
      }
      writein(link, link->interrupt, generation, status, sizeof status);
    }
  }

  // Bulk-Only: the command block wrapper, the data stage the host asks for,
  // the status wrapper with the residue.
  void bulkonly() {
    std::uint8_t cbw[512];
    for (;;) {
      acknowledge();
      std::size_t got = 0;
      if (!readbulk(link, generation, cbw, sizeof cbw, &got) || got != CBW_BYTES || le32(cbw) != CBW_SIGNATURE)
        continue;
      Nanos arrived = clocknow();
      const std::uint32_t tag = le32(cbw + 4);
      const std::size_t asked = le32(cbw + 8);
      const bool in = (cbw[12] & 0x80) != 0;
      std::uint8_t block[COMMAND_BYTES] = {};
      std::memcpy(block, cbw + 15, std::min<std::size_t>(cbw[14], COMMAND_BYTES));
      std::vector<std::uint8_t> out;
      if (!in && !receive(asked, &out))
        continue;
      if (!in)
        arrived = clocknow();
      Result result = run(block, out, arrived);
      if (!waituntil(result.done, result.hang))
        continue;
      std::size_t moved = in ? std::min(result.data.size(), asked) : out.size();
      if (in && asked > 0 && !sendin(result, asked))
        continue;
      std::uint8_t csw[13];
      putle32(csw, CSW_SIGNATURE);
      putle32(csw + 4, tag);
      putle32(csw + 8, static_cast<std::uint32_t>(asked - moved));
      csw[12] = result.good ? 0 : CSW_FAILED;
      writein(link, link->bulkin, generation, csw, sizeof csw);
    }
  }
};

} // namespace

void servecommands(Link *link, Drive *drive, std::mutex *drivelock) {
  Worker worker{link, drive, drivelock};
  if (link->protocol == Protocol::CBI)
    worker.cbi();
  else
    worker.bulkonly();
}

} // namespace ufi
