// A bootable diskette stays bootable: a SYSLINUX diskette copied by the
// program's copy job boots in QEMU as its source does. SYSLINUX finds its
// loader by sector addresses written into the boot sector at install time,
// so a copy that moves, drops or mixes up a sector does not get this far.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media.h"

namespace {

using namespace e2e;
using namespace media;

const char MODULES[] = "/usr/lib/syslinux/modules/bios/";
// What the diskette prints on the serial port when it boots.
const char KNOWN_LINE[] = "ZANTORIX BOOT CHECK 51C3: the diskette booted";

// SYSLINUX 6.04 prints SAY and DISPLAY on the screen only; what cat.c32
// prints reaches the serial port. cat.c32 returns to the boot prompt, whose
// timeout then runs the label that powers the machine off.
const char CONFIG[] = "SERIAL 0 115200\r\n"
                      "PROMPT 0\r\n"
                      "TIMEOUT 10\r\n"
                      "DEFAULT show\r\n"
                      "ONTIMEOUT off\r\n"
                      "LABEL show\r\n"
                      "  COM32 cat.c32\r\n"
                      "  APPEND MESSAGE.TXT\r\n"
                      "LABEL off\r\n"
                      "  COM32 poweroff.c32\r\n";

FatImage bootable(const std::string &path) {
  FatImage disk(path, 1440, "BOOTDISK", "B007AB1E");
  check({"syslinux", "--install", path});
  for (const char *module : {"cat.c32", "poweroff.c32", "libcom32.c32", "libutil.c32"})
    disk.putfile(module, std::string(MODULES) + module);
  disk.put("SYSLINUX.CFG", CONFIG);
  disk.put("MESSAGE.TXT", std::string(KNOWN_LINE) + "\r\n");
  return disk;
}

// Boots the diskette, never writing to it, and gives what came out of the
// serial port. A diskette that does not boot hangs in the BIOS: the timeout
// ends the machine.
std::string boot(const std::string &image, const std::string &log) {
  Result result = run({"timeout", "-k", "5", "45", "qemu-system-i386", "-display", "none", "-serial", "file:" + log,
                       "-drive", "file=" + image + ",if=floppy,format=raw,snapshot=on", "-boot", "a", "-no-reboot"},
                      60s);
  EXPECT_EQ(result.status, 0) << "no power-off from " << image << " (124: timed out)\n" << result.output;
  return readfile(log);
}

TEST(Bootable, CopyBootsAsItsSource) {
  if (run({"qemu-system-i386", "--version"}).status != 0)
    GTEST_SKIP() << "qemu-system-i386 is not installed (Debian's qemu-system-x86)";
  ScratchDir dir;
  ScratchDir logs; // outside the program's folder, whose contents are checked
  FatImage source = bootable(dir / "source.img");
  FatImage target = usedblank(dir / "copy.img");
  const std::string sourcelog = boot(source.path, logs / "source.log");
  ASSERT_NE(sourcelog.find(KNOWN_LINE), std::string::npos) << "the fixture does not boot:\n" << sourcelog;

  repoint(dir / DRIVE, "source.img");
  Session session(zantorix(dir));
  ASSERT_TRUE(converse(session, {{SELECT, "3\r"},
                                 {ASK_COPIES, "1\r"},
                                 {INSERT_SOURCE, " "},
                                 {ASK_CONTINUE, "C\r"},
                                 {INSERT_FLOPPY, " ", [&] { repoint(dir / DRIVE, "copy.img"); }},
                                 {SELECT, "9\r"}}));
  EXPECT_EQ(session.wait(JOB), 0) << session.dump();
  EXPECT_TRUE(printed(session, MADE_FROM_TEMPORARY + "\n"));
  expectsamediskette(source, target.path);

  const std::string copylog = boot(target.path, logs / "copy.log");
  EXPECT_NE(copylog.find(KNOWN_LINE), std::string::npos) << copylog;
  EXPECT_EQ(copylog, sourcelog);
}

} // namespace
