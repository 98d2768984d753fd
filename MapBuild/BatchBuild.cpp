/*
 * Collects the ".map" files under "maps", loads each in turn into MainMap and deletes from disk
 * the converted copies of the textures its materials use. ConvertedTwins works out the candidate
 * names from the texture path alone, and BuildAllMaps deletes those that exist as regular files. A
 * failed load or deletion is logged and makes the result false, but the pass goes on with the next
 * map or file.
 */
#include "MapBuild/BatchBuild.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Misc/LogMgr.h"
#include "Platform/DataPath.h"
#include "file_system/file_system.h"
#include "Render/TextureTables.h"
#include "Sound/Sound.h"
#include "load3d/LoadMap.h"
#include "persons/Persons.h"

namespace mapbuild {

std::vector<std::string> ConvertedTwins(const std::string& texture) {
  const std::string path = SlashPath(texture);
  // Only twins of textures under "textures/" are touched.
  if (path.size() < 10 || strncasecmp(path.c_str(), "textures/", 9) != 0 || !IsInsideGameFolder(path) ||
      path.find("..") != std::string::npos)
    return {};
  const size_t slash = path.find_last_of('/');
  // The first dot after the last slash ends the stem, so "textures/wall.old.tga" gives
  // "textures/wall." and the twin "textures/wall.dds". A dot in a folder name is not taken for the
  // extension.
  const size_t dot = path.find('.', slash + 1);
  if (dot == std::string::npos) return {};
  // The converted copies beside the source: the same name with the extensions
  // "dds", "ddc" and "bmp", never the file the material names itself.
  const std::string stem = path.substr(0, dot + 1);
  std::vector<std::string> twins;
  for (const char* ext : {"dds", "ddc", "bmp"})
    if (strcasecmp((stem + ext).c_str(), path.c_str()) != 0) twins.push_back(stem + ext);
  return twins;
}

namespace {

bool EndsWithMap(const char* name) {
  const size_t n = std::strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".map") == 0;
}

}  // namespace

bool BuildAllMaps(const std::function<void(const char*)>& progress) {
  FileTableCount = 0;
  CollectFiles("maps/*.*");
  // The names are copied out of the global FileTable first, so the loop does not depend on the
  // table staying unchanged while maps load.
  std::vector<std::string> maps;
  for (uint32_t i = 0; i < FileTableCount; ++i)
    if (EndsWithMap(FileTable[i].name)) maps.emplace_back(FileTable[i].name);

  bool ok = true;
  for (const std::string& path : maps) {
    // The previous map's textures, persons and sounds go first.
    ReleaseLevelTextures();
    FreePersons();
    FreeSoundSlots();
    char text[256];
    std::snprintf(text, sizeof text, "Map: %s", path.c_str());
    if (progress) progress(text);
    CurrentMapIndex = MapKindMain;
    if (!LoadMap(&MainMap, path.c_str(), 1)) {
      LOG_MSG(3, "Can't load map " + path);
      ok = false;
      continue;
    }
    for (const ::MapMaterial& m : MainMap.materials) {
      if (!m.terrain()) continue;  // the in-use byte
      for (const std::string& twin : ConvertedTwins(m.name())) {
        const std::string file = ResolveDataPath(twin);
        struct stat st;
        // A twin that does not exist is no failure: it is passed over without touching the result.
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (std::remove(file.c_str()) != 0) {
          LOG_MSG(3, "Can't delete " + file);
          ok = false;
        }
      }
    }
  }
  ReleaseLevelMap(&MainMap);
  return ok;
}

}  // namespace mapbuild
