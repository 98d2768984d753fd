// Text and material tables of any content: the input is written as the
// material file, which is also read as a UTF-16 text table. The text buffer is
// exactly as large as the reader may fill.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "Render/TextTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    std::filesystem::create_directories("txt");
    return true;
  }();
  (void)ready;
  FILE* f = std::fopen(MATERIAL_FILE, "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::vector<char16_t> text(TEXT_BUFFER_CHARS, u'x');
  int32_t id = size >= 4 ? int32_t(data[size - 1] % 64) : 0;
  LoadTextById(MATERIAL_FILE, id, text.data());
  for (auto& m : MaterialInfo) m.usedInLevel = 1;
  LoadMaterialNames();
  LoadMaterialProperties();
  return 0;
}
