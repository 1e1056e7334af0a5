/*
 * Turns the results of readline, readcount and scancount into 1 or 0 and words the refusals. An
 * over-long name also marks the run as failed, while a bad count just prints its range. The end of
 * the input gives 0 without a message.
 */
#include "front/prompts.h"

#include <cstdint>
#include <cstring>

#include "front/input.h"
#include "imaging/globals.h"
#include "imaging/imaging.h"
#include "imaging/outcome.h"
#include "platform/console.h"

// At a prompt the option ends with this, a failure of the run; on the command
// line it is a usage error.
void toolongerror() {
  cprintf("ERROR:the file name is too long, at most %d characters!\n", NAME_SIZE - 1);
  notefailure();
}

void counterror() { cprintf("ERROR:the count must be a whole number from %d to %d!\n", INT16_MIN, INT16_MAX); }

int readname(char *name) {
  switch (readline(name, NAME_SIZE, FILE_NAMES)) {
  case LINE_OK:
    return 1;
  case LINE_TOO_LONG:
    toolongerror();
    return 0;
  case LINE_END:
    break;
  }
  return 0;
}

int askcount(const char *prompt, std::int16_t *count) {
  for (;;) {
    cprintf("%s", prompt);
    switch (readcount(count)) {
    case COUNT_OK:
      return 1;
    case COUNT_END:
      return 0;
    case COUNT_NOT_A_NUMBER:
    case COUNT_OUT_OF_RANGE:
      counterror();
      break;
    }
  }
}

int copyname(char *name, const char *argument) {
  // The terminator needs the last byte: 4095 characters fit, 4096 are refused, so strcpy stays
  // inside `name`.
  if (std::strlen(argument) >= static_cast<std::size_t>(NAME_SIZE)) {
    toolongerror();
    return 0;
  }
  std::strcpy(name, argument);
  return 1;
}

int parsecount(const char *argument, std::int16_t *count) {
  // With no end pointer, text behind the digits goes unnoticed: "3x" sets 3.
  return scancount(argument, nullptr, count) == COUNT_OK ? 1 : 0;
}
