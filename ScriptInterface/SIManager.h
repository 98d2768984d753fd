#pragma once
// The level's script interface: the one owner, by name, of the shared textures,
// the sprites, the elements and the static texts that level scripts, the HUDs
// and the handheld build; it keeps the mouse state scripts read, draws
// everything once a frame over the game view and collects texts queued for one
// frame. Made by Game::Init (after the script factory, before the physics),
// deleted by Game::Release; g_Game.scriptInterface holds it.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "Control/EntityMgr.h"
#include "ScriptInterface/SIElement.h"

class SIStaticText;
class SIStaticImage;
class SIImageSet;
class SIDigitCounter;

struct QueuedText {
  uint8_t font = 0;
  std::u16string text;
  float y = 0, x = 0;  // back-buffer pixels
  uint32_t colour = 0xFFFFFFFFu;
  uint8_t alphaRef = 0;
  bool wrapped = false;
  float rightBound = 0, lineSpacing = 0;
};

// The mouse state that getMouseState reads (pixels; see ScripInterfaceManager::Update); the input layer keeps its own MouseState.
struct SIMouseState {
  float posX = 0, posY = 0;
  float wheel = 0;
  bool wheelUp = false, wheelDown = false;
  struct Button {
    bool down = false, up = false, click = false;
    float pressTime = 0;
  } button[3];
};
extern SIMouseState InterfaceMouseState;
// The crosshair colours the scripts set (not saved).
extern uint32_t AimColor, SelectAimColor;

// The most ancestors an element may have: the drawing goes down the tree
// recursively, and a saved file is refused beyond it.
constexpr size_t SI_MAX_DEPTH = 64;

class ScripInterfaceManager : public UpdatableEntity {
 public:
  ScripInterfaceManager();
  ~ScripInterfaceManager() override;
  ScripInterfaceManager(const ScripInterfaceManager&) = delete;
  ScripInterfaceManager& operator=(const ScripInterfaceManager&) = delete;

  // Advances the mouse state from the frame's mouse device state.
  void Update(float dt) override;
  // Draws the interface (while "gui" is on, no video plays and no menu is
  // open); the text queue is emptied every call, drawn or not.
  void Draw(float dt);

  void QueueText(uint8_t font, float x, float y, const std::u16string& text, uint32_t colour, uint8_t alphaRef);
  void QueueWrappedText(uint8_t font, float x, float y, const std::u16string& text, uint32_t colour, float rightBound,
                        float lineSpacing, uint8_t alphaRef);
  void QueueNarrowText(uint8_t font, float x, float y, const std::string& text, uint32_t colour, uint8_t alphaRef);

  // An empty name logs "wrong element name".
  SIInterfaceElement* FindElement(const std::string& name);
  SISprite* FindSprite(const std::string& name);
  SIStaticText* FindText(const std::string& name);

  // Creation: 1, or 0 (logged).
  int AddSprite(const std::string& name, const std::string& file, int32_t l, int32_t t, int32_t r, int32_t b);
  int AddStaticImage(const std::string& name, const std::string& sprite, const std::string& parent);
  int AddImageSet(const std::string& name, const std::string& parent);
  int AddStaticText(const std::string& name, const std::string& file, int32_t line);
  int AddDigitCounter(const std::string& name, uint8_t digits, const std::string& parent, float l, float t, float r,
                      float b);
  // The element gets the parent: refuses a cycle, detaches it from its former
  // parent or the top-level map (1, 0 for itself, -1 failed).
  int SetParent(const std::string& name, const std::string& parent);

  // The ".sisav" archive: written; read (a refused file is logged and changes nothing).
  bool Save(std::ostream& out);
  bool Load(std::istream& in);

  // Loads a sprite's texture (or takes the one of its file): false when it fails.
  bool ResolveTexture(SISprite& sprite);

  float designScaleX = 1, designScaleY = 1;
  // Counts the managers made in the run: a user that built elements in one
  // can tell that the level's manager has been replaced.
  const uint64_t generation;
  std::map<std::string, int32_t> textures;
  std::map<std::string, SISprite*> sprites;
  std::map<std::string, SIInterfaceElement*> elements;
  std::map<std::string, SIInterfaceElement*> topLevel;
  std::map<std::string, SIStaticText*> texts;
  std::vector<QueuedText> queue;

 private:
  void FreeAll();
};

// "gui": the script interface draws nothing while it is 0 (Misc/Console.h).
// The manager of the running level, or null.
ScripInterfaceManager* GetScriptInterface();

// Fills the services group `scriptInterface`.
void WireScriptInterfaceServices();
// The once-per-run flags of the digit-counter creation messages (tests reset them).
void ResetScriptInterfaceMessages();
