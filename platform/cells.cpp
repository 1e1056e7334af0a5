// The character set of what is typed and shown, where a character begins and
// ends, and how many cells of the screen it takes: for the line reads that
// erase by characters and for the screen, which follows the cursor by cells.
//
// The program never sets a locale of its own (its texts, and isspace on the
// bytes of a count, stay those of the C locale), so the environment's
// LC_CTYPE is looked at on the side, and used for wcwidth alone.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <termios.h>

#include "platform/terminal.h"

namespace {

bool namesutf8(const char *name) {
  std::string lower;
  for (const char *p = name; *p != '\0'; ++p)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

const locale_t NO_LOCALE = static_cast<locale_t>(nullptr);

// The environment's LC_CTYPE, where it is installed.
locale_t environmentlocale() {
  static const locale_t chosen = newlocale(LC_CTYPE_MASK, "", NO_LOCALE);
  return chosen;
}

// A locale that names UTF-8 but is not installed still means a UTF-8
// terminal.
bool localeisutf8() {
  if (environmentlocale() != NO_LOCALE)
    return std::strcmp(nl_langinfo_l(CODESET, environmentlocale()), "UTF-8") == 0;
  for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0')
      return namesutf8(value);
  }
  return false;
}

// The widths of a UTF-8 terminal: the environment's locale where it is
// UTF-8, else (a UTF-8 terminal under the C locale, say) C.UTF-8, which
// glibc always has.
locale_t widthlocale() {
  static const locale_t chosen = [] {
    locale_t own = environmentlocale();
    if (own != NO_LOCALE && std::strcmp(nl_langinfo_l(CODESET, own), "UTF-8") == 0)
      return own;
    return newlocale(LC_CTYPE_MASK, "C.UTF-8", NO_LOCALE);
  }();
  return chosen;
}

int leadlength(unsigned char lead) {
  return lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
}

char32_t decode(const std::string &bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  char32_t value = lead & (0x7fu >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i)
    value = value << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3fu);
  return value;
}

} // namespace

bool textisutf8() {
  static const bool locale = localeisutf8();
  if (locale)
    return true;
  // The kernel's own line editing erases a whole UTF-8 sequence with iutf8
  // on, whatever the locale: the terminal is UTF-8 then. Asked each time,
  // since stty may change it while the program is stopped.
  const Terminal &t = terminal();
  const int fd = t.keyboardtty ? t.keyboard : t.screen;
  struct termios mode;
  return fd >= 0 && tcgetattr(fd, &mode) == 0 && (mode.c_iflag & IUTF8) != 0;
}

int cellwidth(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c < 0xa0))
    return 0;
  if (c < 0x7f)
    return 1;
  const locale_t widths = widthlocale();
  if (widths == NO_LOCALE)
    return 1;
  const locale_t before = uselocale(widths);
  const int width = wcwidth(static_cast<wchar_t>(c));
  uselocale(before);
  // What the C library does not know (a code left unassigned), a terminal
  // shows in one cell, as the replacement character it draws for it.
  return width < 0 ? 1 : width;
}

void characters(const char *bytes, std::size_t length, std::string &pending,
                const std::function<void(const Character &)> &each) {
  bool utf8 = false, asked = false;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (!pending.empty()) {
      if ((byte & 0xc0) == 0x80) {
        pending += static_cast<char>(byte);
        if (pending.size() == static_cast<std::size_t>(leadlength(static_cast<unsigned char>(pending[0])))) {
          const std::string whole = std::move(pending);
          pending.clear();
          each(Character{whole.data(), whole.size(), decode(whole), cellwidth(decode(whole))});
        }
        continue;
      }
      // A byte that begins no whole character: a terminal shows it as its
      // replacement character, in one cell.
      const std::string stray = std::move(pending);
      pending.clear();
      each(Character{stray.data(), stray.size(), 0xfffd, 1});
    }
    if (byte < 0x80) {
      each(Character{bytes + i, 1, byte, cellwidth(byte)});
      continue;
    }
    if (!asked) {
      utf8 = textisutf8();
      asked = true;
    }
    if (utf8 && leadlength(byte) > 0)
      pending = static_cast<char>(byte);
    else
      each(Character{bytes + i, 1, byte, 1});
  }
}
