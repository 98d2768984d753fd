/*
 * Runs a container's panel and captions in small steps and keeps the items it offers by list
 * index. ShowStep grows the panel or, after StartUnlock, shrinks it and passes the frames to the
 * lock game; DownloadStep and HideStep follow the same pattern, returning true when their stage is
 * over. The panel element itself holds the progress, as its right edge is read back at each step.
 * The container counts as locked exactly while unlockGame exists, and it does not delete its item
 * pointers.
 */
#include "Corvath/DataContainer.h"

#include "Corvath/InterfaceData.h"
#include "Corvath/Lock.h"
#include "Render/TextureTables.h"
#include "ScriptInterface/SIFunctions.h"

namespace {

constexpr float kPanelWidth = 0.2f, kPanelHeight = 0.13671875f;

void MakeElement(const std::string& element, const std::string& sprite, const char* texture, int l, int t, int r,
                 int b, float x0, float y0, float x1, float y1) {
  addScriptSprite(sprite, texture, l, t, r, b);
  addStaticImage(element, sprite, "");
  siElementSetBlendType(element, 1);
  siElementSetPosition(element, x0, y0, x1, y1);
  siElementHide(element);
}

}  // namespace

DataContainer::DataContainer(const std::string& n, float x, float y, float z, uint32_t code)
    : position(x, y, z),
      name(n),
      backgroundElement("DataContainerBackground" + n),
      loadTextElement("DataContainerLoadText" + n),
      lockTextElement("DataContainerLockText" + n),
      linkTextElement("DataContainerLinkText" + n) {
  // One load of the container's pictures: each file is looked for once.
  const DataLookupsKept lookups;
  const char* titles = "TEXTURES/corvath/titles.dds";
  // The panel starts with no area, so Factor gives 0 and the first ShowStep grows it from the
  // corner.
  MakeElement(backgroundElement, "DataContainerBackgroundSprite" + n, "TEXTURES/corvath/UnlockGame2.dds", 0, 0, 256,
              140, 0, 0, 0, 0);
  const float l = 0.0234375f, t = 0.05859375f, r = 0.171875f, b = 0.078125f;
  MakeElement(loadTextElement, "DataContainerLoadTextSprite" + n, titles, 0, 610, 190, 630, l, t, r, b);
  MakeElement(linkTextElement, "DataContainerLinkTextSprite" + n, titles, 0, 160, 190, 180, l, t, r, b);
  MakeElement(lockTextElement, "DataContainerLockTextSprite" + n, titles, 0, 120, 190, 140, l, t, r, b);
  if (code != 0) unlockGame = std::make_unique<UnlockGame>(CodeDigitCount(code), 0.1f, 0.7f, code);
}

DataContainer::~DataContainer() = default;

void DataContainer::AddData(InterfaceData* item, int32_t listIndex) {
  // A multimap inserts after the equal keys already there.
  items.emplace(listIndex, item);
}

bool DataContainer::GetItems(int32_t listIndex, std::vector<InterfaceData*>& out) const {
  // Swapping with an empty vector drops whatever the caller passed in.
  std::vector<InterfaceData*>().swap(out);
  const auto range = items.equal_range(listIndex);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return !out.empty();
}

void DataContainer::StartUnlock() {
  if (!unlockGame) return;
  unlocking = true;
  unlockGame->Start();
}

// A right edge of 0.1 gives 0.1 / 0.2 = 0.5; a ShowStep with dt 0.1 then places the panel at 0.6,
// an edge of 0.12.
float DataContainer::Factor() const {
  float l = 0, t = 0, r = 0, b = 0;
  siElementGetPosition(backgroundElement, l, t, r, b);
  return r / kPanelWidth;
}

void DataContainer::Place(float p) { siElementSetPosition(backgroundElement, 0, 0, kPanelWidth * p, kPanelHeight * p); }

void DataContainer::HideCaptions() {
  siElementHide(loadTextElement);
  siElementHide(lockTextElement);
  siElementHide(linkTextElement);
}

bool DataContainer::ShowStep(float dt) {
  if (!unlocking) {
    siElementShow(backgroundElement);
    const float p = Factor() + dt;
    if (p > 1) {
      Place(1);
      siElementShow(unlockGame ? lockTextElement : linkTextElement);
      return true;
    }
    Place(p);
    return false;
  }
  // The game waits for the panel: while it is visible the call ends with false below, and the step
  // that hides it already runs the game's first Update.
  if (siElementIsVisible(backgroundElement) == 1) {
    HideCaptions();
    float p = Factor() - dt;
    if (p < 0) {
      Place(0);
      siElementHide(backgroundElement);
      p = 0;
    }
    Place(p);
  }
  if (siElementIsVisible(backgroundElement) == 1) return false;
  return unlockGame && unlockGame->Update(dt);
}

bool DataContainer::HideStep(float dt) {
  // With the flag cleared, a later ShowStep grows the panel again instead of resuming an
  // interrupted game.
  unlocking = false;
  if (unlockGame) unlockGame->Stop();
  HideCaptions();
  const float p = Factor() - dt;
  if (p < 0) {
    Place(0);
    siElementHide(backgroundElement);
    return true;
  }
  Place(p);
  return false;
}

bool DataContainer::DownloadStep(float dt) {
  // The caption flips on each call, so the blinking follows the frame rate while the end depends
  // on the summed dt.
  loadTime += dt;
  siElementHide(linkTextElement);
  if (siElementIsVisible(loadTextElement) == 1)
    siElementHide(loadTextElement);
  else
    siElementShow(loadTextElement);
  return loadTime > 3.0f;
}

void DataContainer::Unlock() {
  unlocking = false;
  unlockGame.reset();
}
