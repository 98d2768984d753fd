/*
 * Owns the interface objects of a level, filed by name, and runs them each frame: Update turns
 * mouse movement into the shared mouse state, and Draw puts elements, static texts and queued
 * texts on the screen. The elements map holds every filed element and is used to free them, while
 * topLevel holds those without a parent, where drawing starts; children are reached through their
 * parents. The Add methods make all their checks before filing an object, so a refused call leaves
 * the maps of objects unchanged. Texts queued between two draws last for one Draw. The services at
 * the end give the rest of the game access to the manager.
 */
#include "ScriptInterface/SIManager.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <vector>

#include "Control/GameMgr.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIImageSet.h"
#include "ScriptInterface/SIStaticText.h"
#include "ScriptInterface/other/SIDigitCounter.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "Misc/FrameTime.h"
#include "Render/TextTables.h"
#include "file_system/file_system.h"

SIMouseState InterfaceMouseState;
// Opaque white and opaque red until setAimColor and setSelectAimColor replace them.
uint32_t AimColor = 0xFFFFFFFFu, SelectAimColor = 0xFFFF0000u;

namespace {
// Limit two messages of AddDigitCounter to one log entry each, whatever the counter's name, until
// ResetScriptInterfaceMessages clears the flags.
bool g_counterNameLogged = false, g_counterExistsLogged = false;

// The smallest power of two >= size (up to 2^14); 0 above 16384.
int32_t PowerOfTwo(uint32_t size) {
  // Goes up from 1 and stops at the first power that is large enough: 640 gives 1024, 1024 stays
  // 1024, and 0 gives 1.
  for (int i = 0; i <= 14; ++i)
    if ((1u << i) >= size) return int32_t(1u << i);
  return 0;
}
// The ancestors of an element, and the longest way down from it.
size_t DepthOf(const SIInterfaceElement* e) {
  // A top-level element has depth 0, its direct children 1.
  size_t d = 0;
  for (const SIInterfaceElement* up = e->parent; up; up = up->parent) ++d;
  return d;
}
// An element without children has height 0, and one with a child and a grandchild 2. The recursion
// goes as deep as the tree, which the SI_MAX_DEPTH checks keep bounded.
size_t HeightOf(const SIInterfaceElement* e) {
  size_t h = 0;
  for (const SIInterfaceElement* c : e->children) h = std::max(h, 1 + HeightOf(c));
  return h;
}

// The parent of a new element (null for an empty name); false when no element
// has the name (nothing is logged) or the new element would be nested too deep.
bool FindParent(const std::map<std::string, SIInterfaceElement*>& elements, const std::string& name,
                const std::string& parent, SIInterfaceElement*& found) {
  // Cleared first, so a refused parent leaves null. A null result together with true means a
  // top-level element.
  found = nullptr;
  if (parent.empty()) return true;
  auto it = elements.find(parent);
  if (it == elements.end()) return false;
  // The new element would sit one level below its parent. A depth of exactly SI_MAX_DEPTH is still
  // accepted.
  if (DepthOf(it->second) + 1 > SI_MAX_DEPTH) {
    LOG_MSG(3, "interface element [" + name + "] refused: nested deeper than " + std::to_string(SI_MAX_DEPTH));
    return false;
  }
  found = it->second;
  return true;
}

// Files a new element under its parent, or among the top-level elements when
// it has none, and by its name; 1, the script functions' success value.
int FileElement(std::map<std::string, SIInterfaceElement*>& elements,
                std::map<std::string, SIInterfaceElement*>& topLevel, const std::string& name,
                SIInterfaceElement* element, SIInterfaceElement* parent) {
  // An element goes into its parent's list or into topLevel, not both, or it would be drawn twice
  // a frame.
  if (parent)
    parent->AddChild(element);
  else
    topLevel[name] = element;
  // Children are filed here too: lookups by name and the final deletion go through this map alone.
  elements[name] = element;
  return 1;
}

}  // namespace

void ResetScriptInterfaceMessages() {
  g_counterNameLogged = g_counterExistsLogged = false;
  ResetDigitCounterMessages();
}

// Null while the game has no interface manager, so callers have to test the result.
ScripInterfaceManager* GetScriptInterface() { return g_Game.scriptInterface; }

int MakeScriptTexture(const std::string& file) {
  return CreateMdlTexture(file.c_str(), 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 0);
}

namespace {
// Numbers the managers from 1, so a later one can be told from an earlier one even if it is
// created at the same address.
uint64_t g_managersMade = 0;
}

// The scales relate the screen to a 1024 x 768 layout: 1280 x 960 gives 1.25 for both. They are
// taken from the screen size at the time of creation.
ScripInterfaceManager::ScripInterfaceManager()
    : designScaleX(ScreenWidth / 1024.0f), designScaleY(ScreenHeight / 768.0f), generation(++g_managersMade) {
  LOG_MSG(1, "Create ScripInterfaceManager");
}

ScripInterfaceManager::~ScripInterfaceManager() {
  LOG_MSG(1, "Destroy ScripInterfaceManager");
  FreeAll();
}

void ScripInterfaceManager::FreeAll() {
  LOG_MSG(1, "Free script interface elements");
  // This map holds the children as well, so each element is deleted once. topLevel repeats some of
  // the same pointers and must only be cleared.
  for (auto& e : elements) delete e.second;
  LOG_MSG(1, "Free script sprites");
  for (auto& s : sprites) delete s.second;
  LOG_MSG(1, "Free script textures");
  // Only the handles are forgotten; no texture is released by this line.
  textures.clear();
  queue.clear();
  for (auto& t : texts) delete t.second;
  // The maps are emptied after the deletions, so that a later call, such as the one from the
  // destructor, finds nothing to delete again.
  elements.clear();
  topLevel.clear();
  sprites.clear();
  texts.clear();
}

void ScripInterfaceManager::Update(float) {
  SIMouseState& m = InterfaceMouseState;
  // Zero means no movement and no button held, which is what counts if the service writes nothing.
  int32_t move[3] = {0, 0, 0};
  uint8_t held[3] = {0, 0, 0};
  CallService(g_App.app.mouseDeviceState, move, held);
  // The two wheel flags describe this update only, while wheel itself adds up all movement.
  m.wheelUp = m.wheelDown = false;
  m.posX += float(move[0]);
  m.posY += float(move[1]);
  m.wheel += float(move[2]);
  const float now = GetGameClock()->current;
  if (move[2] > 0) m.wheelUp = true;
  if (move[2] < 0) m.wheelDown = true;
  // The device reports relative movement, so the sum has to be held inside the screen. Otherwise
  // the pointer would have to travel back the whole way it had overshot.
  m.posX = std::min(std::max(m.posX, 0.0f), ScreenWidth);
  m.posY = std::min(std::max(m.posY, 0.0f), ScreenHeight);
  // A click is reported for one update: it is cleared here and can be set again only by a release
  // below.
  for (auto& b : m.button) b.click = false;
  for (int i = 0; i < 3; ++i) {
    SIMouseState::Button& b = m.button[i];
    if (held[i] & 0x80) {
      // Only the first update of a press stores the time; the later ones must not move it, or long
      // presses would count as clicks.
      if (!b.down) b.pressTime = now;
      b.down = true;
    } else if (b.down) {
      b.down = false;
      b.up = true;
      // A press of at most half a second is a click: pressed at 10.0 and released at 10.4 counts,
      // released at 10.6 does not.
      b.click = now - b.pressTime <= 0.5f;
    } else {
      // Reached when the button was already up in the last update, so the up flag of a release
      // ends here.
      b.up = false;
    }
  }
}

// The order on the screen is top-level elements in name order, static texts, elements marked on
// top, and last the queued texts. Each layer covers the ones before it.
void ScripInterfaceManager::Draw(float dt) {
  if (GuiEnabled != 0 && !VideoPlaying && MenuPageNumber == 0) {
    std::vector<SIInterfaceElement*> later;
    BeginSIQuadBatch();
    for (auto& e : topLevel) {
      // Children are drawn only through their parent, so skipping a hidden element hides
      // everything below it too.
      if (!e.second->visible) continue;
      if (e.second->onTop)
        later.push_back(e.second);
      else
        e.second->Draw(dt);
    }
    for (auto& t : texts)
      if (t.second->visible) t.second->Draw(dt);
    // Held back until now so that these elements cover the static texts. Their visibility was
    // tested when they were collected.
    for (SIInterfaceElement* e : later) e->Draw(dt);
    // The batch ends before the queued texts are drawn, because quads it still keeps have to reach
    // the device before anything else draws.
    EndSIQuadBatch();
    for (const QueuedText& q : queue) {
      // An index that names no font draws with the start-up font.
      CGameFont* f = SIGameFont(q.font);
      if (!f) f = SystemFont;
      // Without a start-up font either, this text is skipped and the rest of the queue goes on.
      if (!f) continue;
      if (q.wrapped)
        f->DrawTextWrapped(q.x, q.y, q.colour, q.text.c_str(), q.rightBound, q.lineSpacing, 128);
      else
        f->DrawTextW(q.x, q.y, q.colour, q.text.c_str(), q.alphaRef);
    }
  }
  // Texts queued while the gates are closed are dropped with the frame: the
  // HUDs queue theirs every frame.
  queue.clear();
}

// Nothing is drawn here. The text is copied, so the caller's string may change or go away before
// the next Draw.
void ScripInterfaceManager::QueueText(uint8_t font, float x, float y, const std::u16string& text, uint32_t colour,
                                      uint8_t alphaRef) {
  QueuedText q;
  q.font = font;
  q.text = text;
  q.x = x;
  q.y = y;
  q.colour = colour;
  q.alphaRef = alphaRef;
  queue.push_back(std::move(q));
}

void ScripInterfaceManager::QueueWrappedText(uint8_t font, float x, float y, const std::u16string& text,
                                             uint32_t colour, float rightBound, float lineSpacing, uint8_t alphaRef) {
  QueueText(font, x, y, text, colour, alphaRef);
  // QueueText has just appended the entry, so back() is the one to complete with the wrapping
  // values.
  QueuedText& q = queue.back();
  q.wrapped = true;
  q.rightBound = rightBound;
  q.lineSpacing = lineSpacing;
}

void ScripInterfaceManager::QueueNarrowText(uint8_t font, float x, float y, const std::string& text, uint32_t colour,
                                            uint8_t alphaRef) {
  std::u16string wide;
  for (char c : text) {
    wchar_t w = 0;
    // Each byte is converted by itself with the current C locale. One that cannot be converted
    // keeps its value as the character code: 0xE9 becomes 0x00E9. The cast to uint8_t matters,
    // since a signed char would be extended to 0xFFE9.
    if (std::mbtowc(&w, &c, 1) <= 0) w = wchar_t(uint8_t(c));
    wide.push_back(char16_t(w));
  }
  QueueText(font, x, y, wide, colour, alphaRef);
}

// Logs only an empty name. An unknown one gives null silently, because some callers just ask
// whether it exists.
SIInterfaceElement* ScripInterfaceManager::FindElement(const std::string& name) {
  if (name.empty()) {
    LOG_MSG(3, "wrong element name");
    return nullptr;
  }
  auto it = elements.find(name);
  return it == elements.end() ? nullptr : it->second;
}

SISprite* ScripInterfaceManager::FindSprite(const std::string& name) {
  auto it = sprites.find(name);
  return it == sprites.end() ? nullptr : it->second;
}

SIStaticText* ScripInterfaceManager::FindText(const std::string& name) {
  auto it = texts.find(name);
  return it == texts.end() ? nullptr : it->second;
}

bool ScripInterfaceManager::ResolveTexture(SISprite& sprite) {
  if (sprite.textureFile.empty()) {
    LOG_MSG(3, "wrong sprite name or texture name");
    return false;
  }
  // Sprites that name the same file share one handle. Only successful loads are kept, so a file
  // that failed is tried again for the next sprite that names it.
  auto it = textures.find(sprite.textureFile);
  if (it == textures.end()) {
    const int handle = MakeScriptTexture(sprite.textureFile);
    if (handle == -1) {
      LOG_MSG(3, "createTextureFromFile [" + sprite.textureFile + "] failed");
      return false;
    }
    it = textures.emplace(sprite.textureFile, handle).first;
  }
  sprite.texture = it->second;
  return true;
}

int ScripInterfaceManager::AddSprite(const std::string& name, const std::string& file, int32_t l, int32_t t,
                                     int32_t r, int32_t b) {
  if (name.empty() || file.empty()) {
    LOG_MSG(3, "wrong sprite name or texture name");
    return 0;
  }
  if (sprites.count(name)) {
    LOG_MSG(3, "sprite with name [" + name + "] already exist");
    return 0;
  }
  // Until it is filed at the end, the sprite belongs to this function, so each failure after this
  // line has to delete it.
  auto* s = new SISprite{name, file, -1, l, t, r, b};
  if (!ResolveTexture(*s)) {
    delete s;
    return 0;
  }
  // Four times -1 asks for the whole image. The sides are rounded up to powers of two, so a 640 x
  // 480 file gives the rectangle 0, 0, 1024, 512.
  if (l == -1 && t == -1 && r == -1 && b == -1) {
    // The size of the image file, read through the file layer (archives too).
    std::vector<uint8_t> bytes;
    D3DXIMAGE_INFO info{};
    if (!ResReadFile(file.c_str(), bytes) || bytes.empty() ||
        D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), &info) != D3D_OK) {
      LOG_MSG(3, "D3DXGetImageInfoFromFile error");
      delete s;
      return 0;
    }
    s->left = s->top = 0;
    s->right = PowerOfTwo(info.Width);
    s->bottom = PowerOfTwo(info.Height);
  }
  sprites[name] = s;
  return 1;
}

int ScripInterfaceManager::AddStaticImage(const std::string& name, const std::string& sprite,
                                          const std::string& parent) {
  if (name.empty() || sprite.empty()) {
    LOG_MSG(3, "wrong static image name or sprite name");
    return 0;
  }
  if (elements.count(name)) {
    LOG_MSG(3, "interface element with name [" + name + "] already exist");
    return 0;
  }
  SISprite* s = FindSprite(sprite);
  if (!s) {
    LOG_MSG(3, "sprite with name [" + sprite + "] not found");
    return 0;
  }
  SIInterfaceElement* p = nullptr;
  if (!FindParent(elements, name, parent, p)) return 0;
  // The element is created only after all checks, so a refusal has nothing to free. It gets its
  // parent in the constructor, and FileElement adds it to the parent's list.
  return FileElement(elements, topLevel, name, new SIStaticImage(name, s, p), p);
}

int ScripInterfaceManager::AddImageSet(const std::string& name, const std::string& parent) {
  if (name.empty()) {
    LOG_MSG(3, "wrong image set name");
    return 0;
  }
  if (elements.count(name)) {
    LOG_MSG(3, "interface element with name [" + name + "] already exist");
    return 0;
  }
  SIInterfaceElement* p = nullptr;
  if (!FindParent(elements, name, parent, p)) return 0;
  // The set starts without sprites; they are added later with imageSetAddSprite.
  return FileElement(elements, topLevel, name, new SIImageSet(name, p), p);
}

int ScripInterfaceManager::AddStaticText(const std::string& name, const std::string& file, int32_t line) {
  if (name.empty() || file.empty()) {
    LOG_MSG(3, "wrong StaticText name or fileName");
    return 0;
  }
  // Only other texts are checked, so a text may have the same name as an element.
  if (texts.count(name)) {
    LOG_MSG(3, "creating StaticText [" + name + "] failed - the same name already exists");
    return 0;
  }
  auto* text = new SIStaticText(name, file, line);
  // The constructor has no result, so an empty text is the sign that nothing was read. The new
  // object is not filed yet and must be deleted here.
  if (text->text.empty()) {
    LOG_MSG(3, "addStaticTextFromUniFile(...) file[" + file + "] or line [" + std::to_string(line) + "] not found");
    delete text;
    return 0;
  }
  texts[name] = text;
  return 1;
}

int ScripInterfaceManager::AddDigitCounter(const std::string& name, uint8_t digits, const std::string& parent,
                                           float l, float t, float r, float b) {
  if (name.empty()) {
    // The flag limits only the log entry; the call is refused each time.
    if (!g_counterNameLogged) LOG_MSG(3, "wrong image set name");
    g_counterNameLogged = true;
    return 0;
  }
  if (elements.count(name)) {
    if (!g_counterExistsLogged) LOG_MSG(3, "interface element with name [" + name + "] already exist");
    g_counterExistsLogged = true;
    return 0;
  }
  if (digits > SI_MAX_DIGITS) {
    LOG_MSG(3, "digit counter [" + name + "] refused: " + std::to_string(digits) + " digits (at most 9)");
    return 0;
  }
  SIInterfaceElement* p = nullptr;
  if (!FindParent(elements, name, parent, p)) return 0;
  return FileElement(elements, topLevel, name, new SIDigitCounter(name, digits, p, l, t, r, b), p);
}

// All checks come before the first change, so a refused call leaves the tree as it was.
int ScripInterfaceManager::SetParent(const std::string& name, const std::string& parent) {
  if (name.empty() || parent.empty()) {
    LOG_MSG(3, "wrong element name or parent name");
    return -1;
  }
  if (name == parent) {
    LOG_MSG(4, "ARE YOU CRETIN???");
    return 0;
  }
  auto it = elements.find(name);
  if (it == elements.end()) {
    LOG_MSG(3, "element with name [" + name + "] not found");
    return -1;
  }
  auto pit = elements.find(parent);
  // An unknown parent is refused without a log entry, unlike an unknown element.
  if (pit == elements.end()) return -1;
  SIInterfaceElement* e = it->second;
  SIInterfaceElement* p = pit->second;
  // A parent inside the element's own subtree would make the drawing recurse without end.
  for (SIInterfaceElement* up = p; up; up = up->parent)
    if (up == e) {
      LOG_MSG(3, "element [" + name + "] cannot get the parent [" + parent + "]: it is inside its own subtree");
      return -1;
    }
  // The element moves with everything below it, so its deepest descendant counts. Under a parent
  // at depth 2, an element of height 3 would reach depth 2 + 1 + 3 = 6.
  if (DepthOf(p) + 1 + HeightOf(e) > SI_MAX_DEPTH) {
    LOG_MSG(3, "element [" + name + "] cannot get the parent [" + parent + "]: nested deeper than " +
                   std::to_string(SI_MAX_DEPTH));
    return -1;
  }
  // The old link must go first, or two parents would draw the element. If the new parent is the
  // same as the old one, the element ends up last in its list.
  if (e->parent) e->parent->RemoveChild(e);
  // Does nothing for an element that already had a parent, as only those without one are in this
  // map.
  topLevel.erase(name);
  e->parent = p;
  p->AddChild(e);
  return 1;
}

// ---- services -------------------------------------------------------------------------

void WireScriptInterfaceServices() {
  auto& si = g_App.scriptInterface;
  // The caller owns the new manager. GetScriptInterface finds it only once it is stored in
  // g_Game.scriptInterface, which neither this service nor the constructor does.
  SetService(si.createScriptInterface, [] { return new ScripInterfaceManager(); });
  SetService(si.releaseScriptInterface, [](ScripInterfaceManager* m) { delete m; });
  SetService(si.saveScriptInterface, [](std::ostream& out) {
    ScripInterfaceManager* m = GetScriptInterface();
    // Having no manager counts as success: nothing is written, and the load service likewise reads
    // nothing in that case.
    return m ? m->Save(out) : true;
  });
  SetService(si.loadScriptInterface, [](std::istream& in) {
    ScripInterfaceManager* m = GetScriptInterface();
    return m ? m->Load(in) : true;
  });
  SetService(si.queueInterfaceText, [](int line, float x, float y, uint32_t colour, uint32_t alphaRef) {
    ScripInterfaceManager* m = GetScriptInterface();
    if (!m) return;
    // Filled with zeros, so the string built from it is empty if no text is written into it.
    std::vector<char16_t> buffer(TEXT_BUFFER_CHARS, 0);
    LoadTextById("txt/system.txt", line, buffer.data());
    // The text is copied into the queue, so the buffer may end with this call. Only the low 8 bits
    // of alphaRef are kept: 256 becomes 0.
    m->QueueText(17, x, y, std::u16string(buffer.data()), colour, uint8_t(alphaRef));
  });
}
