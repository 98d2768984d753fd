/*
 * Turns the parsed XML configuration into player and weapon records and looks after the texture
 * slots the player records refer to. The constructor parses the file, Read keeps the complete
 * records, and the loaders then walk those records, so reading comes before loading. Coloured
 * skins are not part of the constructor's work and need their own LoadColoredTextures call. Each
 * of the three texture sets has a flag that turns a second load or a second release into a no-op,
 * and the destructor relies on this when it releases all three.
 */
#include "Network/Session/MPConfig.h"

#include <memory>

#include "Misc/CVar.h"
#include "Misc/ConfigNode.h"
#include "Misc/LogMgr.h"
#include "Platform/MathHelpers.h"
#include "Render/TextureTables.h"

namespace {

// Searching backwards from position 0 can match at the very start only, so "weapon2" starts with
// "weapon" but "activeweapon" does not.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Three whole numbers, none of them -1.
bool ReadTriple(const ConfigAttribute& a, MPWeaponTriple& out) {
  std::vector<CVar> values;
  a.GetValues(values);
  if (values.size() != 3) return false;
  for (const CVar& v : values)
    if (v.GetInt() == -1) return false;
  // Written only once all three values have passed, so a refused attribute leaves the target at
  // its former values.
  out.group = values[0].GetInt();
  out.entry = values[1].GetInt();
  out.ammo = values[2].GetInt();
  return true;
}

// Three floats; anything else leaves the target as it was.
void ReadFloats(const ConfigAttribute& a, float (&out)[3]) {
  std::vector<CVar> values;
  a.GetValues(values);
  if (values.size() != 3) return;
  for (int i = 0; i < 3; ++i) out[i] = values[size_t(i)].GetFloat();
}

bool ReadPlayer(const ConfigNode& node, PlayerCfg& p) {
  // Stays true once one "activeweapon" has been read well; a later malformed one does not undo it.
  bool activeRead = false;
  for (const ConfigAttribute* a : node.attributes) {
    // Names are compared in lower case, so the spelling of attributes in the file may vary in
    // case; the values keep theirs.
    const std::string name = Lower(a->name);
    if (name == "local") p.local = a->value;
    else if (name == "network") p.network = a->value;
    else if (name == "bot") p.bot = a->value;
    else if (name == "skin") p.skin = a->value;
    else if (StartsWith(name, "skincolored")) p.skinColored.push_back(a->value);
    else if (StartsWith(name, "avatarcolored")) p.avatarColored.push_back(a->value);
    else if (name == "defaultnetworkweapon") p.defaultNetworkWeapon = a->value;
    else if (name == "activeweapon") activeRead = ReadTriple(*a, p.activeWeapon) || activeRead;
    else if (StartsWith(name, "weapon")) {
      // A malformed weapon is skipped alone; the others keep their order in the file.
      MPWeaponTriple t;
      if (ReadTriple(*a, t)) p.weapons.push_back(t);
    }
  }
  // Coloured skins and avatars are optional; without anything else the player record is dropped.
  return !p.local.empty() && !p.network.empty() && !p.bot.empty() && !p.skin.empty() &&
         !p.defaultNetworkWeapon.empty() && !p.weapons.empty() && activeRead;
}

bool ReadWeapon(const ConfigNode& node, WeaponCfg& w) {
  for (const ConfigAttribute* a : node.attributes) {
    const std::string name = Lower(a->name);
    if (name == "localnum") w.localNum = std::atoi(a->value.c_str());
    else if (name == "networknum") w.networkNum = std::atoi(a->value.c_str());
    else if (name == "networkname") w.networkName = a->value;
    else if (name == "toolmove") ReadFloats(*a, w.toolMove);
    else if (name == "toolrot") ReadFloats(*a, w.toolRot);
    else if (name == "toolscale") ReadFloats(*a, w.toolScale);
  }
  // Both numbers start at -1, which marks a missing attribute. The tool placement is optional and
  // stays at zeros.
  return w.localNum != -1 && w.networkNum != -1 && !w.networkName.empty();
}

int LoadTexture(const std::string& file, uint8_t last) {
  return CreateMdlTexture(file.c_str(), 0, 0, 0, D3DFMT_UNKNOWN, 1, 0, 0, last);
}

}  // namespace

MPConfig::MPConfig(const std::string& fileName, bool loadTextures) {
  // The tree lives only as long as the constructor; the records hold their own copies of its
  // strings.
  std::unique_ptr<ConfigNode> root(LoadXmlConfig(fileName.c_str()));
  if (!root) {
    LOG_MSG(3, "MPConfig: [" + fileName + "] cannot be read: no player types");
    return;
  }
  Read(root.get());
  if (loadTextures) {
    LoadSkinTextures();
    LoadAvatarTextures();
  }
}

MPConfig::~MPConfig() {
  ReleaseSkinTextures();
  ReleaseColoredTextures();
  ReleaseAvatarTextures();
}

void MPConfig::Read(const ConfigNode* root) {
  m_Players.clear();
  m_Weapons.clear();
  if (!root) return;
  // A record's place in its list is its index, and incomplete records take no place: with the
  // second of three players incomplete, the third gets index 1.
  for (const ConfigNode* child : root->children) {
    const std::string name = Lower(child->name);
    if (StartsWith(name, "player")) {
      PlayerCfg p;
      if (ReadPlayer(*child, p)) m_Players.push_back(std::move(p));
    } else if (StartsWith(name, "weapon")) {
      WeaponCfg w;
      if (ReadWeapon(*child, w)) m_Weapons.push_back(std::move(w));
    }
  }
}

const PlayerCfg* MPConfig::GetPlayerCfgByIndex(int index) const {
  // The pointer leads into the vector, so it holds only until the list is changed or read again.
  return index >= 0 && size_t(index) < m_Players.size() ? &m_Players[size_t(index)] : nullptr;
}

const PlayerCfg* MPConfig::GetPlayerCfgByLocal(const std::string& key) const {
  const int i = IndexOfPlayerCfg(key);
  return i < 0 ? nullptr : &m_Players[size_t(i)];
}

// The comparison is case-sensitive, and of records with equal keys the first is found.
int MPConfig::IndexOfPlayerCfg(const std::string& key) const {
  for (size_t i = 0; i < m_Players.size(); ++i)
    if (m_Players[i].local == key) return int(i);
  return -1;
}

const WeaponCfg* MPConfig::GetWeaponCfgByLocalNum(int32_t toolId) const {
  for (const WeaponCfg& w : m_Weapons)
    if (w.localNum == toolId) return &w;
  return nullptr;
}

const WeaponCfg* MPConfig::GetWeaponCfgByNetworkName(const std::string& name) const {
  for (const WeaponCfg& w : m_Weapons)
    if (w.networkName == name) return &w;
  return nullptr;
}

int MPConfig::GetSkinTexture(int playerIndex, int colourIndex) const {
  const PlayerCfg* p = GetPlayerCfgByIndex(playerIndex);
  // The slots are counted, not the file names, so before LoadColoredTextures every colour gives
  // -1.
  if (!p || colourIndex < 0 || size_t(colourIndex) >= p->skinColoredTextures.size()) return -1;
  return p->skinColoredTextures[size_t(colourIndex)];
}

void MPConfig::LoadSkinTextures() {
  if (m_SkinLoaded) return;
  for (PlayerCfg& p : m_Players) p.skinTexture = LoadTexture(p.skin, 1);
  m_SkinLoaded = true;
}

void MPConfig::ReleaseSkinTextures() {
  if (!m_SkinLoaded) return;
  for (PlayerCfg& p : m_Players) {
    if (p.skinTexture != -1) ReleaseTextureSlot(p.skinTexture);
    p.skinTexture = -1;
  }
  m_SkinLoaded = false;
}

void MPConfig::LoadColoredTextures() {
  if (m_ColoredLoaded) return;
  for (PlayerCfg& p : m_Players) {
    p.skinColoredTextures.clear();
    // Whatever the loader returns is stored, so a colour index stays equal to the file's place in
    // the list.
    for (const std::string& file : p.skinColored) p.skinColoredTextures.push_back(LoadTexture(file, 1));
  }
  m_ColoredLoaded = true;
}

void MPConfig::ReleaseColoredTextures() {
  if (!m_ColoredLoaded) return;
  for (PlayerCfg& p : m_Players) {
    // Entries of -1 hold no slot and are passed over.
    for (int slot : p.skinColoredTextures)
      if (slot != -1) ReleaseTextureSlot(slot);
    p.skinColoredTextures.clear();
  }
  m_ColoredLoaded = false;
}

void MPConfig::LoadAvatarTextures() {
  if (m_AvatarLoaded) return;
  for (PlayerCfg& p : m_Players) {
    p.avatarTextures.clear();
    for (const std::string& file : p.avatarColored) p.avatarTextures.push_back(LoadTexture(file, 0));
  }
  m_AvatarLoaded = true;
}

void MPConfig::ReleaseAvatarTextures() {
  if (!m_AvatarLoaded) return;
  for (PlayerCfg& p : m_Players) {
    for (int slot : p.avatarTextures)
      if (slot != -1) ReleaseTextureSlot(slot);
    p.avatarTextures.clear();
  }
  m_AvatarLoaded = false;
}
