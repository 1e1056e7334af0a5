#include "platform/input.h"

#include <cctype>
#include <string>

#include "platform/console.h"

namespace {

// What C's stdin buffer would hold: the rest of the last line typed.
std::string pending;
std::size_t taken = 0;
bool capped = false;

// A line longer than this is still consumed to its end, but only its start
// is kept; no name or count can use more.
constexpr std::size_t LINE_LIMIT = 65536;

bool buffered() { return taken < pending.size(); }

// Reads one line from the keyboard into the buffer, echoing and editing it
// as a terminal's line discipline would. False when the input has ended
// before a single character came.
bool fillline() {
  pending.clear();
  taken = 0;
  capped = false;
  for (;;) {
    int key = getch();
    if (key < 0 || (key == 4 && pending.empty()))
      return !pending.empty();
    if (key == 0) {
      getch(); // the second code of a cursor or function key is no text
      continue;
    }
    if (key == '\n') {
      echokey("\n");
      pending += '\n';
      return true;
    }
    if (key == 0x7f || key == '\b') {
      if (!pending.empty() && !capped) {
        pending.pop_back();
        echokey("\b \b");
      }
      continue;
    }
    if (key < 0x20 && key != '\t')
      continue;
    if (pending.size() >= LINE_LIMIT) {
      capped = true;
      continue;
    }
    char text[2] = {static_cast<char>(key), '\0'};
    pending += text[0];
    echokey(text);
  }
}

void droprestofline() {
  std::size_t end = pending.find('\n', taken);
  taken = end == std::string::npos ? pending.size() : end + 1;
}

bool blankchar(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool digitchar(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

} // namespace

LineResult readline(char *line, std::size_t size) {
  if (!buffered() && !fillline())
    return LINE_END;
  std::size_t end = pending.find('\n', taken);
  if (end == std::string::npos)
    end = pending.size();
  std::size_t length = end - taken;
  std::size_t kept = length < size - 1 ? length : size - 1;
  pending.copy(line, kept, taken);
  line[kept] = '\0';
  taken = end < pending.size() ? end + 1 : end;
  return length > kept || capped ? LINE_TOO_LONG : LINE_OK;
}

CountResult readcount(std::int16_t *count) {
  for (;;) {
    if (!buffered() && !fillline())
      return COUNT_END;
    if (!blankchar(pending[taken]))
      break;
    ++taken;
  }
  std::size_t at = taken;
  int negative = 0;
  if (pending[at] == '+' || pending[at] == '-')
    negative = pending[at++] == '-';
  if (at >= pending.size() || !digitchar(pending[at])) {
    droprestofline();
    return COUNT_NOT_A_NUMBER;
  }
  long value = 0;
  bool inrange = true;
  for (; at < pending.size() && digitchar(pending[at]); ++at) {
    value = value * 10 + (pending[at] - '0');
    if (value > 32768)
      inrange = false, value = 32768;
  }
  if (negative)
    value = -value;
  if (!inrange || value > INT16_MAX) {
    taken = at;
    droprestofline();
    return COUNT_OUT_OF_RANGE;
  }
  *count = static_cast<std::int16_t>(value);
  // "%*c": the one character behind the number goes, the rest stays.
  taken = at < pending.size() ? at + 1 : at;
  return COUNT_OK;
}

void inputreset() {
  pending.clear();
  taken = 0;
  capped = false;
}
