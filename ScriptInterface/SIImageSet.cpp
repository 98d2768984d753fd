/*
 * Keeps the index of the sprite an image set shows and, on each draw, hands that sprite to the
 * static image base, which does the drawing.
 */
#include "ScriptInterface/SIImageSet.h"

int SIImageSet::SetCurrent(int32_t index) {
  if (index < 0 || size_t(index) >= sprites.size()) return -1;
  current = index;
  return 1;
}

int SIImageSet::SetCurrentByName(const std::string& spriteName) {
  if (spriteName.empty()) return -1;
  for (size_t i = 0; i < sprites.size(); ++i)
    if (sprites[i] && sprites[i]->name == spriteName) {
      current = int32_t(i);
      return 1;
    }
  return -1;
}

std::string SIImageSet::CurrentName() const {
  if (sprites.empty() || current < 0 || size_t(current) >= sprites.size() || !sprites[size_t(current)])
    return "wrong_name";
  return sprites[size_t(current)]->name;
}

void SIImageSet::Draw(float dt) {
  // A new set has index -1 and draws nothing until a sprite is chosen.
  if (!visible || current < 0 || size_t(current) >= sprites.size()) return;
  // Taken afresh on each draw, so the setters only need to change the index.
  sprite = sprites[size_t(current)];
  SIStaticImage::Draw(dt);
}
