#pragma once
// An image that shows one of a list of sprites, chosen by index or name.
#include "ScriptInterface/SIStaticImage.h"

class SIImageSet : public SIStaticImage {
 public:
  SIImageSet() = default;
  SIImageSet(const std::string& name, SIInterfaceElement* parent) : SIStaticImage(name, nullptr, parent) {}
  void Draw(float dt) override;
  SIKind Kind() const override { return SIKind::ImageSet; }

  void AddSprite(SISprite* s) { sprites.push_back(s); }
  // 1 when 0 <= index < sprite count, else -1 and nothing changes.
  int SetCurrent(int32_t index);
  // The first sprite of that name becomes current: 1, or -1.
  int SetCurrentByName(const std::string& spriteName);
  int32_t Current() const { return sprites.empty() ? -1 : current; }
  std::string CurrentName() const;

  std::vector<SISprite*> sprites;  // not owned
  int32_t current = -1;
};
