#include "imaging/clonefile.h"

#include "platform/files.h"

int CloneFile::close() {
  if (file == nullptr)
    return 0;
  int result = std::fclose(file);
  file = nullptr;
  return result;
}

std::FILE *openclone(const char *name) {
  if (isfifo(name))
    return nullptr;
  std::FILE *file = std::fopen(name, "rb");
  if (file == nullptr)
    return nullptr;
  int first = std::fgetc(file);
  if (std::ferror(file)) {
    std::fclose(file);
    return nullptr;
  }
  // Put back what the probe took, so the first track starts at byte 0 even
  // where the file cannot seek.
  if (first == EOF)
    std::clearerr(file);
  else
    std::ungetc(first, file);
  return file;
}
