// A rescued FAT12 diskette as mtools and dosfstools read it: the sectors that
// never read lie in one file's data, so the rescue's clone file holds every
// other file whole, the label, the tree and a clean file system, and the
// damaged file its size and all its bytes but the zeros where the bad
// sectors were.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media.h"

namespace {

using namespace e2e;
using namespace media;

// A 1.44 MB FAT12 diskette: the boot sector, two FATs of 9 sectors and a
// root folder of 14, then the data, one sector a cluster from cluster 2.
constexpr int FIRST_DATA_SECTOR = 1 + 2 * 9 + 14;

// The first run of clusters of `file`, as mshowfat lists it ("<3-12>").
std::pair<int, int> firstrun(const FatImage &disk, const std::string &file) {
  std::string chains = check({"mshowfat", "-i", disk.path, "::" + file});
  std::size_t open = chains.find('<');
  if (open == std::string::npos)
    throw std::runtime_error("no clusters for " + file + ": " + chains);
  std::size_t end;
  int first = std::stoi(chains.substr(open + 1), &end);
  std::size_t after = open + 1 + end;
  return {first, chains[after] == '-' ? std::stoi(chains.substr(after + 1)) : first};
}

TEST(RescuedDiskette, EveryFileButTheDamagedOneIsWhole) {
  ScratchDir dir;
  FatImage source = sourcetree(dir / "source.img");
  const std::string damaged = "DOCS/MANUAL.TXT"; // 5,000 bytes: 10 clusters
  auto [first, last] = firstrun(source, damaged);
  ASSERT_GE(last - first, 3) << "the manual lies in one run";
  // Its 2nd and its 4th sector.
  const std::vector<int> bad = {FIRST_DATA_SECTOR + first - 2 + 1, FIRST_DATA_SECTOR + first - 2 + 3};
  repoint(dir / DRIVE, source.path);

  Options options = zantorix(dir);
  options.env["ZANTORIX_RESCUE"] = "1";
  failing(&options, {{"E2E_DRIVE_BADREAD", std::to_string(bad[0]) + "," + std::to_string(bad[1])}});
  Session session(options);
  ASSERT_TRUE(converse(session, {{SELECT, "1\r"}, {ASK_NAME, "clone.img\r"}, {INSERT_SOURCE, " "}, {SELECT, "9\r"}}));
  EXPECT_EQ(session.wait(JOB), 1) << session.dump();
  EXPECT_TRUE(printed(session, "ERROR:2 sectors could not be read: the clone file clone.img holds zeros in their "
                               "place, and the map clone.img.map lists them!\n"));

  const std::string rescued = dir / "clone.img";
  Result fsck = run({"fsck.fat", "-n", rescued});
  EXPECT_EQ(fsck.status, 0) << fsck.output;
  EXPECT_EQ(label(rescued), label(source.path));
  EXPECT_EQ(tree(rescued), tree(source.path));
  std::map<std::string, std::string> files = contents(rescued);
  EXPECT_EQ(files.size(), contents(source.path).size());
  for (const auto &[name, content] : source.files) {
    std::string want = content;
    if (name == damaged)
      for (int sector : {1, 3})
        want.replace(static_cast<std::size_t>(sector) * SECTOR_BYTES, SECTOR_BYTES, SECTOR_BYTES, '\0');
    EXPECT_TRUE(files[name] == want) << name << ", " << files[name].size() << " bytes";
  }
  EXPECT_NE(files[damaged], source.files[damaged]) << "the bad sectors of the source held zeros already";
}

} // namespace
