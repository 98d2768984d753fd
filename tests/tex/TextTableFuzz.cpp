// Text and material tables of any content: the input is written as the
// material file, which is also read as a UTF-16 text table. The text buffer is
// exactly as large as the reader may fill. The same bytes are the credits
// file, scrolled through for a few hundred frames (wrapping at its end), and
// the help and dialog tables the in-game texts read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "Interface/InGameTexts.h"
#include "Render/FrameTiming.h"
#include "Render/TextTables.h"
#include "tests/ScratchFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    // In memory: every input writes four files.
    EnterScratchFolder("kavel_fuzz_text_tables");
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

  for (const char* name : {"txt/credits.txt", "txt/levels_help.txt", "txt/dialogs.txt"}) {
    FILE* t = std::fopen(name, "wb");
    if (!t) return 0;
    if (size) std::fwrite(data, 1, size, t);
    std::fclose(t);
  }
  g_FrameTiming.smoothFrameFactor = 2.0f;  // the fastest scroll
  ShowCredits();
  for (int frame = 0; frame < 400; ++frame) DrawCreditsScreen();
  EndCredits();
  ShowLevelHelp(id);
  ShowPickUpText(g_Help.line[0].text);
  PlayDialogLine(id);
  ClearInGameTexts();
  return 0;
}
