// The terminal's own line-editing characters and the locale's character set,
// for the line reads that the program edits itself.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/terminal.h"

namespace {

// A character set to _POSIX_VDISABLE (0 on Linux) is no key at all: taken as
// one, it would match the 0 that begins every cursor key's two codes.
int editkey(cc_t character) { return character == _POSIX_VDISABLE ? -1 : character; }

bool namesutf8(const char *name) {
  std::string lower;
  for (const char *p = name; *p != '\0'; ++p)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// The program never sets a locale of its own (its texts, and isspace on the
// bytes of a count, stay those of the C locale), so the environment's
// LC_CTYPE is looked at on the side. A locale that names UTF-8 but is not
// installed still means a UTF-8 terminal.
bool localeisutf8() {
  locale_t chosen = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (chosen != static_cast<locale_t>(nullptr)) {
    bool utf8 = std::strcmp(nl_langinfo_l(CODESET, chosen), "UTF-8") == 0;
    freelocale(chosen);
    return utf8;
  }
  for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0')
      return namesutf8(value);
  }
  return false;
}

} // namespace

LineKeys linekeys() {
  static const bool utf8 = localeisutf8();
  LineKeys keys = {-1, -1, -1, utf8};
  const Terminal &t = terminal();
  struct termios mode;
  // Asked at every line: stty may have changed them while the program was stopped.
  if (t.keyboardtty && tcgetattr(t.keyboard, &mode) == 0) {
    keys.erase = editkey(mode.c_cc[VERASE]);
    keys.kill = editkey(mode.c_cc[VKILL]);
    // Linux's line editing takes the word erase only with IEXTEN on.
    keys.werase = (mode.c_lflag & IEXTEN) != 0 ? editkey(mode.c_cc[VWERASE]) : -1;
  }
  return keys;
}
