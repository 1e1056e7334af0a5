#include "control.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace ufi {

namespace {

bool number(const std::string &text, long long *value, int base = 10) {
  if (text.empty())
    return false;
  char *end = nullptr;
  *value = std::strtoll(text.c_str(), &end, base);
  return *end == '\0';
}

bool onoff(const std::vector<std::string> &words, bool *value) {
  if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
    return false;
  *value = words[1] == "on";
  return true;
}

std::string insert(Drive &drive, const std::vector<std::string> &words) {
  long long offset = 0;
  long long sectors = HD_SECTORS;
  bool protect = false, unformatted = false, nocapacity = false;
  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::string &word = words[i];
    if (word.rfind("offset=", 0) == 0 && number(word.substr(7), &offset))
      continue;
    if (word.rfind("sectors=", 0) == 0 && number(word.substr(8), &sectors))
      continue;
    if (word == "protected")
      protect = true;
    else if (word == "unformatted")
      unformatted = true;
    else if (word == "nocapacity")
      nocapacity = true;
    else
      return "ERROR unknown option " + word;
  }
  std::string error;
  auto medium = Medium::open(words[1], offset, static_cast<int>(sectors), &error);
  if (!medium)
    return "ERROR " + error;
  medium->protectedtab = protect;
  medium->capacityfails = nocapacity;
  if (unformatted)
    medium->setunformatted();
  drive.insert(std::move(medium));
  return "OK";
}

} // namespace

std::string control(Drive &drive, const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;)
    words.push_back(word);
  if (words.empty())
    return "ERROR empty command";
  const std::string &verb = words[0];
  bool flag = false;
  long long value = 0;
  if (verb == "insert" && words.size() >= 2)
    return insert(drive, words);
  if (verb == "eject" && words.size() == 1) {
    drive.eject();
    return "OK";
  }
  if (verb == "protect" && onoff(words, &flag)) {
    if (!drive.medium())
      return "ERROR no medium";
    drive.medium()->protectedtab = flag;
    return "OK";
  }
  if (verb == "weak" && (words.size() == 2 || words.size() == 3) && number(words[1], &value)) {
    if (!drive.medium())
      return "ERROR no medium";
    if (value < 0 || value >= drive.medium()->sectors())
      return "ERROR no sector " + words[1];
    char *end = nullptr;
    double probability = words.size() == 3 ? std::strtod(words[2].c_str(), &end) : 1.0;
    if (words.size() == 3 && (*end != '\0' || !(probability > 0.0 && probability <= 1.0)))
      return "ERROR a probability is above 0 and at most 1";
    drive.medium()->weak[static_cast<int>(value)] = Weak{probability};
    return "OK";
  }
  if (verb == "seed" && words.size() == 2 && number(words[1], &value)) {
    drive.seed(static_cast<std::uint32_t>(value));
    return "OK";
  }
  if ((verb == "hang" || verb == "slide") && (words.size() == 2 || words.size() == 3) && number(words[1], &value, 16) &&
      value >= 0 && value <= 0xFF) {
    long long where = -1;
    if (words.size() == 3 && (!number(words[2], &where) || where < 0))
      return "ERROR no sector " + words[2];
    if (verb == "hang")
      drive.hangonce(static_cast<std::uint8_t>(value), static_cast<long>(where));
    else if (!drive.medium())
      return "ERROR no medium";
    else
      drive.slideat(static_cast<std::uint8_t>(value), static_cast<long>(where));
    return "OK";
  }
  if (verb == "timed" && onoff(words, &flag)) {
    drive.settimed(flag);
    return "OK";
  }
  if (verb == "state" && words.size() == 1) {
    Medium *medium = drive.medium();
    if (!medium)
      return "OK no medium";
    int tracks = 0;
    for (int cylinder = 0; cylinder < CYLINDERS; ++cylinder)
      for (int head = 0; head < HEADS; ++head)
        tracks += medium->formatted(cylinder, head) ? 1 : 0;
    return "OK medium " + std::to_string(medium->sectors()) + " formatted " + std::to_string(tracks) + " protect " +
           (medium->protectedtab ? "on" : "off");
  }
  return "ERROR cannot do: " + line;
}

} // namespace ufi
