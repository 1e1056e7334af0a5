#include "front/input.h"

#include <cctype>
#include <string>

#include "imaging/globals.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// What C's stdin buffer would hold: the rest of the last line typed.
std::string pending;
std::size_t taken = 0;
bool capped = false;

// A line longer than this is still consumed to its end, but only its start
// is kept; no name or count can use more.
constexpr std::size_t LINE_LIMIT = 65536;

bool buffered() { return taken < pending.size(); }

bool continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// Where the last character of the line begins. In UTF-8 that is its lead
// byte; a byte that begins no well-formed character is a character of its
// own, as a terminal shows it (one cell).
std::size_t lastcharacter(bool utf8) {
  std::size_t end = pending.size();
  std::size_t start = end - 1;
  if (!utf8)
    return start;
  while (start > 0 && end - start < 4 && continuation(static_cast<unsigned char>(pending[start])))
    --start;
  auto lead = static_cast<unsigned char>(pending[start]);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf5 ? 4 : 0;
  return length == end - start ? start : end - 1;
}

char32_t codepoint(std::size_t start) {
  std::size_t length = pending.size() - start;
  auto lead = static_cast<unsigned char>(pending[start]);
  if (length == 1)
    return lead;
  char32_t value = lead & (0x7fu >> length);
  for (std::size_t i = start + 1; i < pending.size(); ++i)
    value = value << 6 | (static_cast<unsigned char>(pending[i]) & 0x3fu);
  return value;
}

// Takes the last character off the line, a combining mark together with the
// character it sits on, so that what stays is what the screen shows once its
// echo is taken back.
void eraselast(bool utf8) {
  while (!pending.empty()) {
    std::size_t start = lastcharacter(utf8);
    bool own = eraseecho(pending.data() + start, pending.size() - start);
    pending.erase(start);
    if (own)
      break;
  }
}

// A word, for the word erase, as Linux's line editing has it: letters,
// digits and '_' (and every character beyond ASCII); it takes the non-word
// characters behind the word too.
bool wordcharacter(bool utf8) {
  std::size_t start = lastcharacter(utf8);
  char32_t c = utf8 ? codepoint(start) : static_cast<unsigned char>(pending[start]);
  return c >= 0x80 || c == '_' || std::isalnum(static_cast<int>(c)) != 0;
}

enum class Erase { CHARACTER, WORD, LINE };

void erase(Erase what, bool utf8) {
  bool inword = false;
  while (!pending.empty()) {
    if (what == Erase::WORD) {
      bool word = wordcharacter(utf8);
      if (inword && !word)
        break;
      inword = inword || word;
    }
    eraselast(utf8);
    if (what == Erase::CHARACTER)
      break;
  }
}

// Tab at a file-name prompt, as a shell completes: the last part of the name
// (behind its last '/') grows to the one entry of its folder that begins so.
// A name a person could not type (a control character in it) is left alone.
void complete() {
  std::size_t slash = pending.rfind('/');
  std::size_t split = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = pending.substr(0, split);
  const std::string prefix = pending.substr(split);
  char name[NAME_SIZE];
  if (entriesbeginning(folder.c_str(), prefix.c_str(), name, sizeof name) != 1)
    return;
  const std::string rest = std::string(name).substr(prefix.size());
  for (char c : rest)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return;
  if (pending.size() + rest.size() > LINE_LIMIT)
    return;
  pending += rest;
  echokey(rest.c_str());
}

// Reads one line from the keyboard into the buffer, echoing and editing it
// as a terminal's line discipline would. False when the input has ended
// before a single character came.
bool fillline(Completion completion) {
  pending.clear();
  taken = 0;
  capped = false;
  const LineKeys keys = linekeys();
  for (;;) {
    int key = getch();
    if (key < 0 || (key == 4 && pending.empty()))
      return !pending.empty();
    // Every cursor key begins with 0, and a character the terminal has
    // disabled reads as 0 where it comes from termios: the two codes go
    // before any edit key is looked at.
    if (key == 0) {
      getch(); // the second code of a cursor or function key is no text
      continue;
    }
    if (key == '\n') {
      echokey("\n");
      pending += '\n';
      return true;
    }
    // The terminal's own characters first, in the order Linux tests them;
    // DEL and ^H erase unless the terminal gives them another edit.
    if (key == keys.erase || key == keys.werase || key == keys.kill || key == 0x7f || key == '\b') {
      Erase what = key == keys.erase    ? Erase::CHARACTER
                   : key == keys.werase ? Erase::WORD
                   : key == keys.kill   ? Erase::LINE
                                        : Erase::CHARACTER;
      if (!capped)
        erase(what, keys.utf8);
      continue;
    }
    if (key == '\t' && completion == FILE_NAMES) {
      if (!capped)
        complete();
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

LineResult readline(char *line, std::size_t size, Completion completion) {
  if (!buffered() && !fillline(completion))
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

CountResult scancount(const char *text, const char **end, std::int16_t *count) {
  const char *at = text;
  while (blankchar(*at))
    ++at;
  bool negative = false;
  if (*at == '+' || *at == '-')
    negative = *at++ == '-';
  if (!digitchar(*at)) {
    if (end != nullptr)
      *end = at;
    return COUNT_NOT_A_NUMBER;
  }
  // Past the range the digits are still read to their end, without growing
  // the value further.
  long value = 0;
  for (; digitchar(*at); ++at)
    value = value > INT16_MAX + 1L ? value : value * 10 + (*at - '0');
  if (end != nullptr)
    *end = at;
  value = negative ? -value : value;
  if (value < INT16_MIN || value > INT16_MAX)
    return COUNT_OUT_OF_RANGE;
  *count = static_cast<std::int16_t>(value);
  return COUNT_OK;
}

CountResult readcount(std::int16_t *count) {
  for (;;) {
    if (!buffered() && !fillline(NO_COMPLETION))
      return COUNT_END;
    if (!blankchar(pending[taken]))
      break;
    ++taken;
  }
  const char *start = pending.c_str() + taken;
  const char *end = start;
  CountResult result = scancount(start, &end, count);
  taken += static_cast<std::size_t>(end - start);
  if (result != COUNT_OK) {
    droprestofline();
    return result;
  }
  // "%*c": the one character behind the number goes, the rest stays.
  taken = taken < pending.size() ? taken + 1 : taken;
  return COUNT_OK;
}

void inputreset() {
  pending.clear();
  taken = 0;
  capped = false;
}
