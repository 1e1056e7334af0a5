/*
 * Asks the environment afresh at each call and keeps no copy.
 */
#include "imaging/settings.h"

#include <cstdlib>
#include <cstring>

bool setting(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}
