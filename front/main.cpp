/*
 * Opens the console before startup paints on it, then exits with startup's status.
 */
#include "front/front.h"
#include "platform/console.h"

int main(int argc, char **argv) {
  consoleopen();
  return startup(argc, argv);
}
