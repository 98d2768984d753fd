// Writes the ".flsav" fuzz seeds: the two floaters mid-wave, no records, a
// record of a person that is no floater, and damaged copies (cut short, a
// person outside the table, a value that is no number).
//   kavel_flsavseeds tests/combat/flsav_seeds
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "tests/combat/FloatingSaveFixture.h"

namespace {

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavel_flsavseeds FOLDER\n");
    return 2;
  }
  using namespace floatsave;
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  LoadLevel();
  Frames(40);
  const std::string good = Saved();
  bool ok = Write(folder + "/two_floaters.flsav", good);
  ok &= Write(folder + "/cut.flsav", good.substr(0, good.size() / 2));
  const std::vector<FloatingRecord> records = FloatingRecords;
  FloatingRecords[1].person = kWalker;
  ok &= Write(folder + "/walker.flsav", Saved());
  FloatingRecords[1].person = PERSON_TABLE_SIZE + 3;
  ok &= Write(folder + "/outside.flsav", Saved());
  FloatingRecords = records;
  FloatingRecords[0].spin.z = std::numeric_limits<float>::quiet_NaN();
  ok &= Write(folder + "/nan.flsav", Saved());
  FloatingRecords.clear();
  ok &= Write(folder + "/none.flsav", Saved());
  Unload();
  return ok ? 0 : 1;
}
