/*
 * Converts the bitmaps of one folder to DDS files ending in ".ddc", beside the originals, and
 * deletes each bitmap once its twin is saved. RunTextureTool takes the folder from a single chosen
 * file and does its checks on path and device before it writes anything. It then fills the shared
 * FileTable through CollectFiles and works through a copy of the names. A file that fails is
 * reported and passed over, so the rest still get their turn, and the failure shows in the return
 * value.
 */
#include "MapBuild/TextureTool.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "App/AppState.h"
#include "Misc/LogMgr.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/DataPath.h"
#include "Platform/NewFile.h"
#include "Render/RenderDevice.h"
#include "file_system/file_system.h"

namespace mapbuild {
namespace {

void Problem(const std::string& text) {
  LOG_MSG(3, "Texture tool: " + text);
  std::fprintf(stderr, "Texture tool: %s\n", text.c_str());
}

// Follows links, so a link that leads nowhere counts as absent here; the lstat before a conversion
// tells that case apart.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(ResolveDataPath(path).c_str(), &st) == 0;
}

// The twin of a ".bmp" (judged by the file's own name), or "" for other files.
std::string TwinName(const std::string& path) {
  // The search for the dot starts after the last separator, so a dot in a folder name is not taken
  // for the extension: "a.b/wall.BMP" gives "a.b/wall.ddc".
  const size_t slash = path.find_last_of("/\\");
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find('.', nameAt);
  if (dot == std::string::npos || ::strncasecmp(path.c_str() + dot + 1, "bmp", 3) != 0) return std::string();
  return path.substr(0, dot + 1) + "ddc";
}

}  // namespace

// Returns 0 on success or when no file is chosen, 1 when a check or any step fails.
int RunTextureTool(D3DFORMAT format, const std::string& named) {
  char file[512] = "*.*";
  OPENFILENAMEA ofn;
  ofn.hwndOwner = g_hWnd;
  // Label and pattern are separate strings in one literal; its implicit final null makes the
  // double null that ends the list.
  ofn.lpstrFilter = " Files (*.*)\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = "textures";
  ofn.lpstrTitle = "Open File";
  ofn.lpstrDefExt = ".*";
  if (!GetOpenFileNameA(&ofn, named)) {
    LOG_MSG(2, "Texture tool: no file chosen");
    return 0;
  }
  const std::string chosen = file;
  if (!IsInsideGameFolder(chosen)) {
    ReportToUser((chosen + ": the file is not inside the game folder").c_str(), "Texture tool");
    return 1;
  }
  if (!RenderDevice) {
    ReportToUser("The texture tool has no Direct3D device.", "Texture tool");
    return 1;
  }
  const std::string folder = chosen.substr(0, ofn.nFileOffset);
  const std::string pattern = folder + "*.*";
  struct stat st;
  if (!folder.empty() && (::stat(ResolveDataPath(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    ReportToUser(("The folder \"" + folder + "\" does not exist.").c_str(), "Texture tool");
    return 1;
  }
  // The file dialog answers only with a file that exists; a file named on the
  // command line that is not there converts nothing.
  if (::stat(ResolveDataPath(chosen).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    ReportToUser(("The file \"" + chosen + "\" does not exist: nothing was converted.").c_str(), "Texture tool");
    return 1;
  }

  bool failed = false;
  FILE* list = CreateFreshStream("files.txt");  // made anew, never written through a link
  if (list) {
    std::fprintf(list, "DIR: %s CurName: %s FileName: %s \n", pattern.c_str(), chosen.c_str(),
                 chosen.c_str() + ofn.nFileOffset);
  } else {
    // The list is only a record: without it the conversion still runs, but the result is 1.
    Problem("files.txt cannot be written");
    failed = true;
  }

  FileTableCount = 0;
  CollectFiles(pattern.c_str());
  std::vector<std::string> files;
  for (uint32_t i = 0; i < FileTableCount; ++i) files.emplace_back(FileTable[i].name);

  int converted = 0, kept = 0;
  for (const std::string& path : files) {
    const std::string twin = TwinName(path);
    if (twin.empty()) continue;
    if (FileExists(twin)) {
      LOG_MSG(2, "Texture tool: " + path + " is kept; " + twin + " exists");
      // A kept bitmap is no failure, so a second run over the same folder can still return 0.
      ++kept;
      continue;
    }
    // Nothing at all in the twin's place (not even a link that leads nowhere):
    // what a failed save leaves there is the tool's own and is removed.
    const bool placeFree = ::lstat(ResolveDataPath(twin).c_str(), &st) != 0;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileExA(RenderDevice, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                            format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                            nullptr, &texture)) ||
        !texture) {
      Problem(path + " cannot be read as a texture");
      failed = true;
      continue;
    }
    const bool saved = SUCCEEDED(D3DXSaveTextureToFileA(twin.c_str(), D3DXIFF_DDS, texture, nullptr));
    // Released before the result is tested, so the failure path frees it too.
    texture->Release();
    if (!saved) {
      if (placeFree) std::remove(ResolveDataPath(twin).c_str());  // no half-written twin
      Problem(twin + " cannot be written; " + path + " is kept");
      failed = true;
      continue;
    }
    // Reached only after a successful save, so a failed one never costs the bitmap. If the
    // deletion fails, the texture still counts as converted.
    if (std::remove(ResolveDataPath(path).c_str()) != 0) {
      Problem(path + " cannot be deleted after its conversion");
      failed = true;
    }
    ++converted;
  }
  if (list) std::fclose(list);

  char summary[700];
  // Failed files are in neither count: of five bitmaps, one with a twin and one unreadable, it
  // reports 3 converted and 1 kept.
  std::snprintf(summary, sizeof summary, "Texture tool: %s: %d textures converted, %d kept beside their .ddc",
                pattern.c_str(), converted, kept);
  LOG_MSG(1, summary);
  std::printf("%s\n", summary);
  if (failed) ReportToUser("Some textures could not be converted; see the log.", "Texture tool");
  return failed ? 1 : 0;
}

}  // namespace mapbuild
