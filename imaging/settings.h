// The settings a user asks for in the environment, one rule for them all.
#ifndef ZANTORIX_IMAGING_SETTINGS_H
#define ZANTORIX_IMAGING_SETTINGS_H

// Whether the environment variable `name` asks for its setting: off when it
// is unset, empty or 0, on for any other value, so that a value meant to ask
// for it never leaves it off.
bool setting(const char *name);

#endif
