#pragma once
// An element that shows one sprite: stretched into its rectangle (and turned)
// or at the sprite's own size on the 1024 x 768 design grid, flashing, fading
// and scrolling its sampled window across the texture.
#include "ScriptInterface/SIElement.h"

class SIStaticImage : public SIInterfaceElement {
 public:
  SIStaticImage() = default;
  SIStaticImage(const std::string& name, SISprite* sprite, SIInterfaceElement* parent)
      : SIInterfaceElement(name, parent), sprite(sprite) {}
  void Draw(float dt) override;
  SIKind Kind() const override { return SIKind::StaticImage; }

  SISprite* sprite = nullptr;  // not owned
};
