#pragma once
// The multiplayer configuration ("scripts/mplayer/mpconfig.xml"): the player
// types a user can choose (their key, the person that shows them on other
// machines, skins, avatars and starting weapons) and the weapons as other
// machines show them. It also loads and releases the skin and avatar textures.
#include <cstdint>
#include <string>
#include <vector>

class ConfigNode;

// A weapon of the hero's weapon table: group, entry and ammunition.
struct MPWeaponTriple {
  int32_t group = -1;
  int32_t entry = -1;
  int32_t ammo = -1;
};

struct PlayerCfg {
  std::string local;    // the key of the player type (sent on the wire)
  std::string network;  // the person file that shows it on other machines
  std::string bot;
  std::string skin;
  int skinTexture = -1;
  std::vector<MPWeaponTriple> weapons;
  MPWeaponTriple activeWeapon;
  std::string defaultNetworkWeapon;
  std::vector<std::string> skinColored;
  std::vector<int> skinColoredTextures;
  std::vector<std::string> avatarColored;
  std::vector<int> avatarTextures;
};

struct WeaponCfg {
  int32_t localNum = -1;
  int32_t networkNum = -1;
  std::string networkName;
  float toolMove[3] = {0, 0, 0};
  float toolRot[3] = {0, 0, 0};
  float toolScale[3] = {0, 0, 0};
};

constexpr const char* MP_CONFIG_FILE = "scripts/mplayer/mpconfig.xml";

class MPConfig {
 public:
  // Reads the file; a file that cannot be read leaves both lists empty. With
  // `loadTextures` the skin and avatar textures are loaded then.
  explicit MPConfig(const std::string& fileName, bool loadTextures = true);
  ~MPConfig();
  MPConfig(const MPConfig&) = delete;
  MPConfig& operator=(const MPConfig&) = delete;

  // The records of an already parsed tree (the file's root).
  void Read(const ConfigNode* root);

  const std::vector<PlayerCfg>& Players() const { return m_Players; }
  std::vector<PlayerCfg>& Players() { return m_Players; }
  const std::vector<WeaponCfg>& Weapons() const { return m_Weapons; }
  std::vector<WeaponCfg>& Weapons() { return m_Weapons; }

  const PlayerCfg* GetPlayerCfgByIndex(int index) const;
  const PlayerCfg* GetPlayerCfgByLocal(const std::string& key) const;
  int IndexOfPlayerCfg(const std::string& key) const;
  const WeaponCfg* GetWeaponCfgByLocalNum(int32_t toolId) const;
  const WeaponCfg* GetWeaponCfgByNetworkName(const std::string& name) const;
  // The texture slot of a skin colour; -1 when either index is out of range.
  int GetSkinTexture(int playerIndex, int colourIndex) const;

  void LoadSkinTextures();
  void ReleaseSkinTextures();
  void LoadColoredTextures();
  void ReleaseColoredTextures();
  void LoadAvatarTextures();
  void ReleaseAvatarTextures();
  bool SkinTexturesLoaded() const { return m_SkinLoaded; }
  bool AvatarTexturesLoaded() const { return m_AvatarLoaded; }

 private:
  std::vector<PlayerCfg> m_Players;
  std::vector<WeaponCfg> m_Weapons;
  bool m_SkinLoaded = false;
  bool m_ColoredLoaded = false;
  bool m_AvatarLoaded = false;
};
