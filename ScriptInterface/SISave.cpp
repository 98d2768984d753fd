// The ".sisav" file of a saved game: the level's whole script interface as
// values. After the two design scales come the sprites, the elements (each a
// kind byte, 0 image, 1 image set, 2 digit counter, then its fields; children,
// parents and sprites as indices into the written lists; a counter's digit
// images inside its record), the top-level elements as indices and the static
// texts. Read through CheckedBinaryIArchive: a damaged or forged file is
// refused whole, logged, and the level's interface stays as it was.
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "ScriptInterface/SIImageSet.h"
#include "ScriptInterface/SIManager.h"
#include "ScriptInterface/SIStaticText.h"
#include "ScriptInterface/other/SIDigitCounter.h"
#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"

namespace {

// Thrown by the checks below and caught only in Load, which puts `why` in the log after its own
// prefix. The text therefore has to name the item and what was wrong with it.
struct Refused {
  std::string why;
};

// One template serves both directions, because & writes on a saving archive and reads on a loading
// one. The order a, r, g, b is part of the file layout, so changing it makes older files read
// wrongly.
template <class A>
void Colour(A& a, ARGBColor& c) {
  a & c.a & c.r & c.g & c.b;
}

template <class A>
void Rect(A& a, SIRect& r) {
  a & r.left & r.top & r.right & r.bottom;
}

// The element part, in its order (the children and the parent are written apart, as indices).
template <class A>
void ElementFields(A& a, SIInterfaceElement& e) {
  a & e.name & e.zOrder & e.blendType & e.alphaRef;
  Colour(a, e.colour);
  a & e.visible;
  // The two enums travel as 32-bit integers through local copies. When saving, the assignments
  // below put the same values back; when loading, they cast whatever the file held, so
  // CheckElement has to run before either mode is used.
  int32_t metrics = e.metrics, size = e.sizeMode;
  a & metrics & size;
  e.metrics = MetricsMode(metrics);
  e.sizeMode = SizeMode(size);
  Rect(a, e.rect);
  Rect(a, e.screenRect);
  a & e.rotation & e.flashing & e.flashHalfPeriod & e.flashTimer & e.fading;
  Colour(a, e.fadeStart);
  Colour(a, e.fadeEnd);
  a & e.fadeSpeed & e.fadeProgress;
  a & e.scrollStepU & e.scrollStepV & e.scrollOffsetU & e.scrollOffsetV & e.scrollInterval & e.scrollTimer;
  a & e.onTop;
}

template <class A>
void TextFields(A& a, SIStaticText& t) {
  // The characters shown are not among these fields, only the file name, the line and the look.
  // That is why Load calls LoadText on each text once the file is accepted.
  a & t.fileName & t.line & t.name;
  Colour(a, t.colour);
  a & t.visible & t.x & t.y & t.rowWidth & t.rowHeight & t.flashing & t.flashHalfPeriod & t.flashTimer & t.fading;
  Colour(a, t.fadeStart);
  Colour(a, t.fadeEnd);
  a & t.fadeSpeed & t.fadeProgress & t.shownChars & t.fontIndex;
}

// False for infinities as well as NaN. An empty list gives true. The overloads below let colours
// and rectangles go through the same test.
bool Finite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}
bool Finite(const ARGBColor& c) { return Finite({c.a, c.r, c.g, c.b}); }
bool Finite(const SIRect& r) { return Finite({r.left, r.top, r.right, r.bottom}); }

// Runs after ElementFields on everything read, the digit images inside a counter included. Name
// uniqueness is left to the caller, because digit images are not entered in the set of element
// names.
void CheckElement(const SIInterfaceElement& e) {
  if (e.name.empty()) throw Refused{"an element without a name"};
  if (e.metrics < Relative || e.metrics > ClipByParent) throw Refused{"element [" + e.name + "] metrics mode"};
  if (e.sizeMode < FreeProportion || e.sizeMode > KeepOriginalSpriteSize)
    throw Refused{"element [" + e.name + "] size mode"};
  if (!Finite(e.colour) || !Finite(e.fadeStart) || !Finite(e.fadeEnd) || !Finite(e.rect) || !Finite(e.screenRect) ||
      !Finite({e.rotation, e.flashHalfPeriod, e.flashTimer, e.fadeSpeed, e.fadeProgress, e.scrollStepU, e.scrollStepV,
               e.scrollOffsetU, e.scrollOffsetV, e.scrollInterval, e.scrollTimer}))
    throw Refused{"element [" + e.name + "] holds a value that is not a number"};
}

// A file name from the save: relative, inside the game folder.
void CheckFileName(const std::string& name) {
  if (name.empty()) throw Refused{"an empty file name"};
  // A leading slash of either kind is an absolute path, and a colon anywhere covers drive prefixes
  // such as "C:".
  if (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
    throw Refused{"the file name [" + name + "] leaves the game folder"};
  size_t start = 0;
  // Walks the parts between slashes of either kind. In "a/../b" the parts are "a", then ".." at
  // positions 2 to 3, which is refused; "a..b" and "..." pass because only a part that is exactly
  // two dots counts. With a trailing slash the last part is empty and start equals the size, which
  // compare still accepts.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2)
      throw Refused{"the file name [" + name + "] leaves the game folder"};
    start = end + 1;
  }
}

// A count read from the file: each item takes at least `itemBytes`.
uint32_t ReadCount(CheckedBinaryIArchive& a, size_t itemBytes, const char* what) {
  uint32_t n = 0;
  a >> n;
  // The product is taken in 64 bits: a count of 1073741824 times 4 is 4294967296, which would wrap
  // to 0 in 32 bits and pass. With 280 bytes left, 10 sprites of at least 28 bytes are accepted
  // and 11 are refused. Callers can then size vectors by the count without a damaged file asking
  // for huge memory.
  if (uint64_t(n) * itemBytes > a.BytesLeft()) throw Refused{std::string("more ") + what + " than the file holds"};
  return n;
}

// Turns a saved index back into a pointer. -1 is what Save writes for a null pointer or one
// outside the written list, and it comes back as null; a caller that needs a real object has to
// test for that. Any other index outside the list is refused.
template <class T>
T* At(const std::vector<T*>& list, int32_t index, const char* what) {
  if (index == -1) return nullptr;
  if (index < 0 || size_t(index) >= list.size()) throw Refused{std::string("a ") + what + " index out of range"};
  return list[size_t(index)];
}

}  // namespace

// Writes the sections in the order Load reads them, turning pointers into positions in the
// name-sorted maps. Every count goes before its items. Gives false when the archive throws, which
// is logged, or when the stream ends up in a failed state.
bool ScripInterfaceManager::Save(std::ostream& out) {
  try {
    boost::archive::binary_oarchive a(out);
    a << designScaleX << designScaleY;
    std::map<const SISprite*, int32_t> spriteIndex;
    uint32_t n = uint32_t(sprites.size());
    a << n;
    for (auto& s : sprites) {
      // The index has to equal the sprite's place in the file. C++17 evaluates the right side
      // before the new key is inserted, so the first sprite gets 0, the second 1, and so on.
      spriteIndex[s.second] = int32_t(spriteIndex.size());
      a << s.second->name << s.second->textureFile << s.second->texture << s.second->left << s.second->top
        << s.second->right << s.second->bottom;
    }
    auto sprite = [&](const SISprite* s) -> int32_t {
      auto it = spriteIndex.find(s);
      return it == spriteIndex.end() ? -1 : it->second;
    };
    std::map<const SIInterfaceElement*, int32_t> elementIndex;
    // All elements are numbered before any is written, since a child or parent may come later in
    // the map than the element that refers to it.
    for (auto& e : elements) elementIndex[e.second] = int32_t(elementIndex.size());
    auto element = [&](const SIInterfaceElement* e) -> int32_t {
      auto it = elementIndex.find(e);
      return it == elementIndex.end() ? -1 : it->second;
    };
    n = uint32_t(elements.size());
    a << n;
    for (auto& entry : elements) {
      SIInterfaceElement& e = *entry.second;
      uint8_t kind = uint8_t(e.Kind());
      a << kind;
      // The children go before the element's own fields and the parent after them; Load reads in
      // the same sequence.
      std::vector<int32_t> children;
      for (SIInterfaceElement* c : e.children) children.push_back(element(c));
      uint32_t count = uint32_t(children.size());
      a << count;
      for (int32_t c : children) a << c;
      ElementFields(a, e);
      int32_t parent = element(e.parent);
      a << parent;
      // Load tests the same casts in the same order, and the two chains have to stay alike: what
      // each branch writes is not marked in the file beyond the kind byte.
      if (auto* set = dynamic_cast<SIImageSet*>(&e)) {
        int32_t s = sprite(set->sprite);
        a << s;
        count = uint32_t(set->sprites.size());
        a << count;
        for (SISprite* p : set->sprites) {
          int32_t i = sprite(p);
          a << i;
        }
        a << set->current;
      } else if (auto* image = dynamic_cast<SIStaticImage*>(&e)) {
        int32_t s = sprite(image->sprite);
        a << s;
      } else if (auto* counter = dynamic_cast<SIDigitCounter*>(&e)) {
        a << counter->ownsDigits;
        count = uint32_t(counter->digitSprites.size());
        a << count;
        for (SISprite* p : counter->digitSprites) {
          int32_t i = sprite(p);
          a << i;
        }
        Rect(a, counter->counterRect);
        a << counter->digitCount;
        count = uint32_t(counter->digitImages.size());
        a << count;
        // Digit images are written inside the counter's record, not as entries of the element
        // list, so only their parent and sprite are indices.
        for (SIStaticImage* d : counter->digitImages) {
          ElementFields(a, *d);
          int32_t p = element(d->parent), s = sprite(d->sprite);
          a << p << s;
        }
        a << counter->digitWidth << counter->digitAlphaRef << counter->digitBlend;
        Colour(a, counter->counterColour);
      }
    }
    n = uint32_t(topLevel.size());
    a << n;
    for (auto& e : topLevel) {
      int32_t i = element(e.second);
      a << i;
    }
    n = uint32_t(texts.size());
    a << n;
    for (auto& t : texts) TextFields(a, *t.second);
  } catch (const boost::archive::archive_exception& e) {
    LOG_MSG(3, std::string("The script interface cannot be saved: ") + e.what());
    return false;
  }
  // The archive is already destroyed here, as it lives inside the try block, so the stream state
  // covers everything it wrote.
  return bool(out);
}

// Works in two stages. The first builds everything in local lists and checks it, touching no
// member, so a refusal leaves the running interface alone and the unique pointers release what was
// read. Only then does the second stage call FreeAll and move the new objects into the maps.
bool ScripInterfaceManager::Load(std::istream& in) {
  std::vector<std::unique_ptr<SISprite>> newSprites;
  std::vector<std::unique_ptr<SIInterfaceElement>> newElements;
  std::vector<std::unique_ptr<SIStaticText>> newTexts;
  std::vector<int32_t> newTop;
  float scaleX = 0, scaleY = 0;
  try {
    CheckedBinaryIArchive a(in);
    a >> scaleX >> scaleY;
    if (!Finite({scaleX, scaleY})) throw Refused{"the design scale is not a number"};
    std::set<std::string> names;
    uint32_t n = ReadCount(a, 28, "sprites");
    std::vector<SISprite*> spriteList;
    for (uint32_t i = 0; i < n; ++i) {
      auto s = std::make_unique<SISprite>();
      a >> s->name >> s->textureFile >> s->texture >> s->left >> s->top >> s->right >> s->bottom;
      // Names become map keys later, so a repeated one would overwrite the earlier entry after its
      // unique pointer had let go of it, and nothing would own that object. The same holds for
      // elements and static texts.
      if (s->name.empty() || !names.insert(s->name).second) throw Refused{"sprite name [" + s->name + "]"};
      CheckFileName(s->textureFile);
      spriteList.push_back(s.get());
      newSprites.push_back(std::move(s));
    }
    // Elements: made by kind, linked once all are read.
    struct Links {
      std::vector<int32_t> children;
      int32_t parent = -1;
    };
    std::vector<Links> links;
    std::vector<SIInterfaceElement*> elementList;
    // Names have to be unique within one kind only: a sprite, an element and a static text may
    // share a name.
    names.clear();
    n = ReadCount(a, 100, "elements");
    std::vector<std::pair<SIStaticImage*, int32_t>> digitParents;
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t kind = 0;
      a >> kind;
      std::unique_ptr<SIInterfaceElement> e;
      switch (kind) {
        case uint8_t(SIKind::StaticImage): e = std::make_unique<SIStaticImage>(); break;
        case uint8_t(SIKind::ImageSet): e = std::make_unique<SIImageSet>(); break;
        case uint8_t(SIKind::DigitCounter): e = std::make_unique<SIDigitCounter>(); break;
        default: throw Refused{"element kind " + std::to_string(kind)};
      }
      Links l;
      // Children and parent stay plain indices for now, since they may point to elements not yet
      // read.
      const uint32_t children = ReadCount(a, 4, "children");
      l.children.resize(children);
      for (int32_t& c : l.children) a >> c;
      ElementFields(a, *e);
      a >> l.parent;
      CheckElement(*e);
      if (!names.insert(e->name).second) throw Refused{"element [" + e->name + "] twice"};
      int32_t s = -1;
      if (auto* set = dynamic_cast<SIImageSet*>(e.get())) {
        a >> s;
        set->sprite = At(spriteList, s, "sprite");
        const uint32_t count = ReadCount(a, 4, "set sprites");
        for (uint32_t k = 0; k < count; ++k) {
          a >> s;
          SISprite* p = At(spriteList, s, "sprite");
          if (!p) throw Refused{"image set [" + set->name + "] holds no sprite"};
          set->sprites.push_back(p);
        }
        a >> set->current;
        // With three sprites the accepted values are -1 to 2; an empty set accepts only -1. The
        // cast keeps the comparison signed, as -1 against an unsigned size would count as a huge
        // number.
        if (set->current < -1 || set->current >= int32_t(set->sprites.size()))
          throw Refused{"image set [" + set->name + "] current index " + std::to_string(set->current)};
      } else if (auto* image = dynamic_cast<SIStaticImage*>(e.get())) {
        a >> s;
        image->sprite = At(spriteList, s, "sprite");
      } else if (auto* counter = dynamic_cast<SIDigitCounter*>(e.get())) {
        a >> counter->ownsDigits;
        const uint32_t count = ReadCount(a, 4, "digit sprites");
        for (uint32_t k = 0; k < count; ++k) {
          a >> s;
          SISprite* p = At(spriteList, s, "sprite");
          if (!p) throw Refused{"digit counter [" + counter->name + "] holds no sprite"};
          counter->digitSprites.push_back(p);
        }
        Rect(a, counter->counterRect);
        a >> counter->digitCount;
        if (counter->digitCount > SI_MAX_DIGITS) throw Refused{"digit counter [" + counter->name + "] digits"};
        const uint32_t images = ReadCount(a, 100, "digit images");
        // The flag, the digit count and the number of images have to agree: five digits need the
        // flag set and five images, while zero digits need it clear and no images.
        if (images != (counter->ownsDigits ? counter->digitCount : 0u) || counter->ownsDigits != (counter->digitCount > 0))
          throw Refused{"digit counter [" + counter->name + "] digit images"};
        for (uint32_t k = 0; k < images; ++k) {
          auto* d = new SIStaticImage();
          counter->digitImages.push_back(d);
          ElementFields(a, *d);
          CheckElement(*d);
          int32_t p = -1;
          a >> p >> s;
          d->sprite = At(spriteList, s, "sprite");
          // The parent may be an element further on in the file, so it is resolved after the whole
          // list is read.
          digitParents.push_back({d, p});
        }
        a >> counter->digitWidth >> counter->digitAlphaRef >> counter->digitBlend;
        Colour(a, counter->counterColour);
        if (!Finite(counter->counterRect) || !Finite(counter->counterColour) || !Finite({counter->digitWidth}))
          throw Refused{"digit counter [" + counter->name + "] holds a value that is not a number"};
      }
      elementList.push_back(e.get());
      newElements.push_back(std::move(e));
      links.push_back(std::move(l));
    }
    // Links: a child names its parent back, no element is a child twice, and
    // no parent chain comes round to where it started.
    std::vector<bool> isChild(elementList.size(), false);
    // The parent index and the child list store the same link twice, and both must agree. A child
    // index of -1 gives null and is refused before it can be used to index `links`. `isChild`
    // catches an element listed twice, by one parent or in one list.
    for (size_t i = 0; i < elementList.size(); ++i) {
      SIInterfaceElement* e = elementList[i];
      e->parent = At(elementList, links[i].parent, "parent");
      for (int32_t c : links[i].children) {
        SIInterfaceElement* child = At(elementList, c, "child");
        if (!child || links[size_t(c)].parent != int32_t(i) || isChild[size_t(c)])
          throw Refused{"element [" + e->name + "] lists a child that is not its own"};
        isChild[size_t(c)] = true;
        e->children.push_back(child);
      }
    }
    // The reverse check: an element that names a parent must have been claimed by that parent in
    // the loop above.
    for (size_t i = 0; i < elementList.size(); ++i) {
      if (elementList[i]->parent && !isChild[i])
        throw Refused{"element [" + elementList[i]->name + "] is missing from its parent's children"};
      // The drawing goes down the tree recursively: a chain is refused before it
      // could be deep enough to matter (or come round to where it started).
      size_t steps = 0;
      // An element with 64 ancestors passes; the 65th step refuses it. Two elements that are each
      // other's parent and child pass the link checks, and this limit is what ends the walk for
      // them.
      for (SIInterfaceElement* up = elementList[i]->parent; up; up = up->parent)
        if (++steps > SI_MAX_DEPTH) throw Refused{"element [" + elementList[i]->name + "] is nested too deep"};
    }
    // Only the upward pointer is set. A digit image is not added to the parent's children, since
    // it belongs to the counter's own list.
    for (auto& d : digitParents) d.first->parent = At(elementList, d.second, "parent");
    n = ReadCount(a, 4, "top-level elements");
    std::set<int32_t> seen;
    for (uint32_t i = 0; i < n; ++i) {
      int32_t index = -1;
      a >> index;
      SIInterfaceElement* e = At(elementList, index, "top-level");
      // Only elements without a parent qualify, each listed once. Links are already set by now,
      // which this test depends on.
      if (!e || e->parent || !seen.insert(index).second) throw Refused{"a top-level element that is none"};
      newTop.push_back(index);
    }
    names.clear();
    n = ReadCount(a, 60, "static texts");
    for (uint32_t i = 0; i < n; ++i) {
      auto t = std::make_unique<SIStaticText>();
      TextFields(a, *t);
      if (t->name.empty() || !names.insert(t->name).second) throw Refused{"static text [" + t->name + "]"};
      CheckFileName(t->fileName);
      if (!Finite(t->colour) || !Finite(t->fadeStart) || !Finite(t->fadeEnd) ||
          !Finite({t->x, t->y, t->rowWidth, t->rowHeight, t->flashHalfPeriod, t->flashTimer, t->fadeSpeed,
                   t->fadeProgress}))
        throw Refused{"static text [" + t->name + "] holds a value that is not a number"};
      newTexts.push_back(std::move(t));
    }
  } catch (const Refused& r) {
    LOG_MSG(3, "The script interface file is refused: " + r.why);
    return false;
  } catch (const boost::archive::archive_exception& e) {
    LOG_MSG(3, std::string("The script interface file is refused: ") + e.what());
    return false;
  }

  // The file is whole: what the level made goes, the saved interface takes its place.
  FreeAll();
  designScaleX = scaleX;
  designScaleY = scaleY;
  for (auto& s : newSprites) {
    SISprite* p = s.release();
    sprites[p->name] = p;
  }
  // A texture that cannot be loaded does not undo the load; the sprite stays, with -1 as its
  // texture.
  for (auto& s : sprites)
    if (!ResolveTexture(*s.second)) s.second->texture = -1;  // a saved slot number means nothing now
  // Plain pointers are copied first, in file order, because release empties the unique pointers
  // and `newTop` holds positions in that order.
  std::vector<SIInterfaceElement*> list;
  for (auto& e : newElements) list.push_back(e.get());
  for (auto& e : newElements) {
    SIInterfaceElement* p = e.release();
    elements[p->name] = p;
  }
  for (int32_t i : newTop) topLevel[list[size_t(i)]->name] = list[size_t(i)];
  for (auto& t : newTexts) {
    SIStaticText* p = t.release();
    p->SetFont(p->fontIndex);
    p->LoadText();
    texts[p->name] = p;
  }
  return true;
}
