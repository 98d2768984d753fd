// The handheld menus' layout files through their whole path: the input
// written as each of the four ".ui" files, the four menus opened on a
// manager with their textures and a headless device, and 30 frames of each
// with keys taken from the input.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/Config.h"
#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Corvath/CorvathFileMenu.h"
#include "Corvath/CorvathInfoMenu.h"
#include "Corvath/CorvathMainMenu.h"
#include "Corvath/CorvathTasksMenu.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "tests/ScratchFolder.h"

namespace {

// Folders in the name are created first, since fopen does not make them. A file that cannot be
// opened is skipped without a message.
void Write(const std::string& name, const std::string& bytes) {
  std::filesystem::path p(name);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// A plain texture of 512 by 1024 with four bytes a pixel, about 2 MB before encoding, each byte
// 0x80.
void WriteImage(const std::string& name) {
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = 512;
  img.height = 1024;
  img.surfaces.emplace_back(size_t(512) * 1024 * 4, uint8_t(0x80));
  std::vector<uint8_t> bytes;
  if (D3DXEncodeImage(img, D3DXIFF_DDS, bytes)) Write(name, std::string(bytes.begin(), bytes.end()));
}

// Makes what stays the same for all inputs: the scratch folder, the textures and the device. Only
// a failure to enter the folder is reported; without a device RenderDevice keeps its former value.
bool OpenFolder() {
  if (!EnterScratchFolder("kavel_fuzz_menu_layout")) return false;
  for (const char* t : {"TEXTURES/corvath/layer_00.dds", "TEXTURES/corvath/cells.dds", "TEXTURES/corvath/layer_03.dds",
                        "TEXTURES/corvath/titles.dds", "TEXTURES/corvath/files_00.dds", "TEXTURES/corvath/infoMenu.dds",
                        "TEXTURES/corvath/textBackground.dds", "row.dds"})
    WriteImage(t);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 64;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.Windowed = 1;
  IDirect3DDevice9* dev = nullptr;
  if (d3d && SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
    RenderDevice = dev;
  return true;
}

class RowItem : public CorvathListItem {
 public:
  // Uses row_ in the body because row has been moved from by then. The image needs the script
  // interface and rowSprite to exist before a row is made.
  explicit RowItem(std::string row) : row_(std::move(row)) { addStaticImage(row_, "rowSprite", ""); }
  const std::string& GetName() const override { return row_; }
  void SetFont(int32_t) override {}
  void Show(float l, float t, float r, float b) override {
    // One NaN or infinity among the four makes the sum NaN or infinite, so a single check covers
    // all the edges a layout can produce.
    if (!std::isfinite(l + t + r + b)) std::abort();
  }
  void Hide() override {}

 private:
  std::string row_;
};

constexpr int kActions[] = {63, 72, 74, 76, 78, 80};
// Paired by index with kActions: bit k of an input byte holds key kCodes[k]. Byte 0x21 has bits 0
// and 5 set, so 0x01 and 0x9C are down and the other four up.
constexpr uint8_t kCodes[] = {0x01, 0x50, 0x4B, 0x4D, 0x48, 0x9C};

void Keys(uint8_t bits) {
  for (size_t k = 0; k < 6; ++k) KeyboardState[kCodes[k]] = (bits >> k) & 1 ? 0x80 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static local, so the folder is prepared once per process and not for each input.
  static const bool folder = OpenFolder();
  if (!folder) std::abort();
  for (size_t k = 0; k < 6; ++k) ActionKeyTable[kActions[k]] = kCodes[k];
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* file : {kMainMenuLayoutFile, kFileMenuLayoutFile, kInfoMenuLayoutFile, kTasksMenuLayoutFile})
    Write(file, text);
  // Declared before the rows, lists and menus, so it is destroyed after them.
  ScripInterfaceManager manager;
  g_Game.scriptInterface = &manager;
  addScriptSprite("rowSprite", "row.dds", 0, 0, 16, 16);
  std::vector<std::unique_ptr<RowItem>> rows;
  CorvathItemList files, weapons, enemies, tasks;
  for (int k = 0; k < 12; ++k) {
    // Rows 0 to 6 go to the files, 7 and 8 to the weapons, 9 to the enemies, 10 and 11 to the
    // tasks. The lists hold bare pointers; rows owns the items.
    rows.push_back(std::make_unique<RowItem>("row" + std::to_string(k)));
    (k < 7 ? files : k < 9 ? weapons : k < 10 ? enemies : tasks).push_back(rows.back().get());
  }
  CorvathMainMenu main;
  CorvathFileMenu fileMenu(0, 1), rings(0, 1);
  CorvathInfoMenu info;
  CorvathTasksMenu tasksMenu(0);
  fileMenu.SetItems(&files);
  rings.SetItems(&weapons);
  info.SetWeaponItems(&weapons);
  info.SetEnemyItems(&enemies);
  tasksMenu.SetItems(&tasks);
  main.Open();
  fileMenu.Open();
  info.Open();
  tasksMenu.Open();
  int result = 0;
  for (int frame = 0; frame < 30; ++frame) {
    // The input repeats when shorter than 30 bytes: with 3 bytes, frame 4 uses byte 1. An empty
    // input presses nothing and avoids a division by zero.
    Keys(size ? data[size_t(frame) % size] : 0);
    // The rows dropped from the list stay alive in rows, so only the list's length changes under
    // the menu.
    if (frame == 15) files.resize(2);  // a list that shrinks while shown
    main.Update(0.1f, result);
    fileMenu.Update(0.1f, result);
    info.Update(0.1f, result);
    tasksMenu.Update(0.1f, result);
  }
  // Whatever number the layout gives, the count of names shown must end up between 0 and the
  // limit.
  if (fileMenu.info.maxShowFileName < 0 || fileMenu.info.maxShowFileName > kMaxShowFileNameLimit ||
      info.info.maxShowFileName < 0 || info.info.maxShowFileName > kMaxShowFileNameLimit)
    std::abort();
  main.StartHide();
  // StartHide only begins the hiding, so the main menu gets 3 s of further frames; the others are
  // closed at once.
  for (int frame = 0; frame < 30; ++frame) main.Update(0.1f, result);
  fileMenu.Close();
  info.Close();
  tasksMenu.Close();
  // The key state is global, so it is released here for the next input to start with no key down.
  Keys(0);
  g_Game.scriptInterface = nullptr;
  return 0;
}
