// What the program prints, quoted once for every C++ and Python test in
// texts.def, which this header and texts.py both read.
#ifndef ZANTORIX_TESTS_COMMON_TEXTS_H
#define ZANTORIX_TESTS_COMMON_TEXTS_H

#include <string>

namespace texts {

#define TEXT(name, value) inline const std::string name = value;
#include "texts.def"
#undef TEXT

} // namespace texts

#endif
