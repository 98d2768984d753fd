// The handheld device's archive, nested in the hero state's ".mhsav" file.
//
// After the library's header: the device state (int32), the new-task flag
// (byte), the frame (its screen, the main menu, the first file menu, the info
// menu, the second file menu, the tasks menu, the item and list fonts), the
// six lists (each a 32-bit count, then every item as its kind byte and its
// values) and the containers (a 32-bit count, then each as kind 9 and its
// values). An item writes the fields of its classes from the base down; a
// background class also writes its class-wide panel name. A task adds its
// target point after the rest. A container writes a presence byte and, when
// 1, its lock game's record, then its name, place, element names, unlocking
// flag and download time (twice), then its items as (list index, kind, item).
//
// Nothing is written as an object pointer: the reader is the checked archive,
// and a load builds every item and container anew from its kind.
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <cmath>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Corvath/Corvath.h"
#include "Corvath/DataContainer.h"
#include "Corvath/InterfaceData.h"
#include "Corvath/Lock.h"
#include "Hero/HeroScripts.h"
#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"

namespace {

// The kind numbers of the archive (only append).
enum Kind : uint8_t {
  KindTask = 0,
  KindInfo = 1,
  KindInfoBackground = 2,
  KindPicture = 3,
  KindPictureBackground = 4,
  KindSound = 5,
  KindSoundBackground = 6,
  KindText = 7,
  KindTextBackground = 8,
  KindContainer = 9,
};

struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

uint8_t KindOf(const InterfaceData& item) {
  switch (item.GetType()) {
    case InterfaceData::Text: return KindText;
    case InterfaceData::TextBackground: return KindTextBackground;
    case InterfaceData::Sound: return KindSound;
    case InterfaceData::SoundBackground: return KindSoundBackground;
    case InterfaceData::Picture: return KindPicture;
    case InterfaceData::PictureBackground: return KindPictureBackground;
    case InterfaceData::Info: return KindInfo;
    case InterfaceData::InfoBackground: return KindInfoBackground;
    default: return KindTask;
  }
}

InterfaceData* NewItem(uint8_t kind) {
  switch (kind) {
    case KindTask: return new TaskData();
    case KindInfo: return new InfoData();
    case KindInfoBackground: return new InfoDataBackground();
    case KindPicture: return new PictureData();
    case KindPictureBackground: return new PictureDataBackground();
    case KindSound: return new SoundData();
    case KindSoundBackground: return new SoundDataBackground();
    case KindText: return new TextData();
    case KindTextBackground: return new TextDataBackground();
    default: throw Refused("an item of kind " + std::to_string(kind));
  }
}

// A background class's panel name: written as the class has it; a file that
// names another panel is refused (the name is the class's, not the item's).
template <class A>
void ClassPanel(A& a, const std::string& classWide) {
  std::string name = classWide;
  a & name;
  if (name != classWide) throw Refused("the panel [" + name + "] for " + classWide);
}

// An item's values (writing or reading, by the archive), base part first.
template <class A>
void ItemFields(A& a, InterfaceData& item, uint8_t kind) {
  a & item.reserved & item.file & item.dataName & item.name & item.fontIndex;
  switch (kind) {
    case KindText:
    case KindTextBackground: {
      auto& text = static_cast<TextData&>(item);
      a & text.textElement;
      if (kind == KindTextBackground) {
        auto& b = static_cast<TextDataBackground&>(item);
        ClassPanel(a, TextDataBackground::backgroundElement);
        a & b.marginLeft & b.marginRight & b.marginTop & b.marginBottom;
      }
      break;
    }
    case KindSound:
    case KindSoundBackground:
      a & static_cast<SoundData&>(item).sound;
      if (kind == KindSoundBackground) ClassPanel(a, SoundDataBackground::backgroundElement);
      break;
    case KindPicture:
    case KindPictureBackground: {
      a & static_cast<PictureData&>(item).pictureElement;
      if (kind == KindPictureBackground) {
        auto& b = static_cast<PictureDataBackground&>(item);
        ClassPanel(a, PictureDataBackground::backgroundElement);
        a & b.marginLeft & b.marginRight & b.marginTop & b.marginBottom;
      }
      break;
    }
    case KindInfo:
    case KindInfoBackground: {
      auto& info = static_cast<InfoData&>(item);
      a & info.textElement & info.pictureElement & info.listed & info.textFile & info.nameLine & info.pictureFile;
      if (kind == KindInfoBackground) {
        auto& b = static_cast<InfoDataBackground&>(item);
        ClassPanel(a, InfoDataBackground::backgroundElement);
        a & b.pictureLeft & b.pictureRight & b.pictureTop & b.pictureBottom & b.textLeft & b.textTop;
      }
      break;
    }
    default: {
      auto& task = static_cast<TaskData&>(item);
      a & task.textElement & task.checkedBoxElement & task.uncheckedBoxElement & task.executed & task.textFile &
          task.textLine;
      // The target is kept too: without it a loaded task's marker would point
      // at the origin.
      a & task.target.x & task.target.y & task.target.z;
      break;
    }
  }
}

void WriteItem(boost::archive::binary_oarchive& a, const InterfaceData& item) {
  uint8_t kind = KindOf(item);
  a << kind;
  ItemFields(a, const_cast<InterfaceData&>(item), kind);
}

std::unique_ptr<InterfaceData> ReadItem(CheckedBinaryIArchive& a) {
  uint8_t kind = 0;
  a >> kind;
  std::unique_ptr<InterfaceData> item(NewItem(kind));
  ItemFields(a, *item, kind);
  if (kind == KindTask) {
    const Vec3& t = static_cast<TaskData&>(*item).target;
    if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.z)) throw Refused("a task's target is no point");
  }
  return item;
}

// A count of what follows, each at least one byte.
uint32_t ReadCount(CheckedBinaryIArchive& a, const char* what) {
  uint32_t n = 0;
  a >> n;
  if (n > a.BytesLeft()) throw Refused(std::string("more ") + what + " than the archive holds");
  return n;
}

// The container's values after its game, in both directions.
template <class A>
void ContainerFields(A& a, DataContainer& c) {
  a & c.name & c.position.x & c.position.y & c.position.z & c.backgroundElement & c.loadTextElement &
      c.lockTextElement & c.linkTextElement & c.unlocking;
  // The download time twice, the second read into the same field.
  a & c.loadTime & c.loadTime;
}

void WriteContainer(boost::archive::binary_oarchive& a, const DataContainer& c) {
  uint8_t kind = KindContainer;
  a << kind;
  uint8_t hasGame = c.unlockGame ? 1 : 0;
  a << hasGame;
  if (c.unlockGame) c.unlockGame->WriteRecord(a);
  ContainerFields(a, const_cast<DataContainer&>(c));
  uint32_t n = uint32_t(c.items.size());
  a << n;
  for (const auto& [list, item] : c.items) {
    int32_t index = list;
    a << index;
    WriteItem(a, *item);
  }
}

// A container as read: not yet given its game and items.
struct ReadContainer {
  std::unique_ptr<DataContainer> container;
  std::unique_ptr<UnlockGame> game;  // the record, without elements or sounds
  std::vector<std::pair<int32_t, std::unique_ptr<InterfaceData>>> items;
};

ReadContainer ReadOneContainer(CheckedBinaryIArchive& a) {
  uint8_t kind = 0;
  a >> kind;
  if (kind != KindContainer) throw Refused("a container of kind " + std::to_string(kind));
  ReadContainer r;
  r.container = std::make_unique<DataContainer>();
  uint8_t hasGame = 0;
  a >> hasGame;
  if (hasGame > 1) throw Refused("a lock-game presence byte of " + std::to_string(hasGame));
  if (hasGame) {
    std::string why;
    r.game = UnlockGame::ReadRecord(a, why);
    if (!r.game) throw Refused("a container's lock game: " + why);
    // A container keeps its game only while locked; one whose code was
    // entered whole could never be unlocked.
    if (r.game->CodeEntered()) throw Refused("a locked container whose code was entered whole");
  }
  DataContainer& c = *r.container;
  ContainerFields(a, c);
  if (!std::isfinite(c.position.x) || !std::isfinite(c.position.y) || !std::isfinite(c.position.z) ||
      !std::isfinite(c.loadTime))
    throw Refused("the container " + c.name + " has a place or a time that is no number");
  if (c.unlocking && !r.game) throw Refused("the container " + c.name + " is unlocking without a lock game");
  const uint32_t n = ReadCount(a, "container items");
  for (uint32_t k = 0; k < n; ++k) {
    int32_t list = 0;
    a >> list;
    if (list < 0 || list >= CorvathInterface::kLists) throw Refused("a container item for list " + std::to_string(list));
    r.items.emplace_back(list, ReadItem(a));
  }
  return r;
}

void WriteFrame(boost::archive::binary_oarchive& a, const CorvathFrame& f) {
  int32_t screen = f.screen;
  a << screen;
  f.mainMenu->serialize(a, 0);
  f.files->serialize(a, 0);
  f.info->serialize(a, 0);
  f.rings->serialize(a, 0);
  f.tasks->serialize(a, 0);
  // The camera menu has nothing to keep.
  int32_t itemFont = f.itemFont, listFont = f.listFont;
  a << itemFont << listFont;
}

// The frame's saved values, read into copies of its menus.
struct ReadFrame {
  int32_t screen = CorvathFrame::Closed;
  CorvathMainMenu mainMenu;
  CorvathFileMenu files, rings;
  CorvathInfoMenu info;
  CorvathTasksMenu tasks;
  explicit ReadFrame(const CorvathFrame& f)
      : mainMenu(*f.mainMenu), files(*f.files), rings(*f.rings), info(*f.info), tasks(*f.tasks) {}
};

void CheckMode(int32_t mode, const char* menu) {
  if (mode != 0 && mode != 1) throw Refused(std::string("the ") + menu + " in mode " + std::to_string(mode));
}

void ReadFrameInto(CheckedBinaryIArchive& a, const CorvathFrame& f, ReadFrame& r) {
  a >> r.screen;
  if (r.screen < CorvathFrame::MainMenu || r.screen > CorvathFrame::Closed)
    throw Refused("screen " + std::to_string(r.screen));
  r.mainMenu.serialize(a, 0);
  const int32_t s = r.mainMenu.state;
  if (s != CorvathMainMenu::Active && s != CorvathMainMenu::Hidden && s != CorvathMainMenu::Showing &&
      s != CorvathMainMenu::Hiding)
    throw Refused("the main menu in state " + std::to_string(s));
  r.files.serialize(a, 0);
  CheckMode(r.files.mode, "file menu");
  r.info.serialize(a, 0);
  CheckMode(r.info.mode, "info menu");
  r.rings.serialize(a, 0);
  CheckMode(r.rings.mode, "rings menu");
  r.tasks.serialize(a, 0);
  int32_t itemFont = 0, listFont = 0;
  a >> itemFont >> listFont;
  // Font numbers index this run's font table: the frame's and the menus' own stay.
  r.files.itemFont = f.files->itemFont, r.files.listFont = f.files->listFont;
  r.rings.itemFont = f.rings->itemFont, r.rings.listFont = f.rings->listFont;
  r.tasks.font = f.tasks->font;
}

}  // namespace

bool CorvathInterface::Save(std::ostream& out) const {
  try {
    boost::archive::binary_oarchive a(out);
    int32_t st = state;
    bool task = newTask;
    a << st << task;
    WriteFrame(a, *frame);
    for (int list = 0; list < kLists; ++list) {
      uint32_t n = uint32_t(Count(list));
      a << n;
      for (size_t k = 0; k < n; ++k) WriteItem(a, *Item(list, k));
    }
    uint32_t n = uint32_t(containers.size());
    a << n;
    for (const DataContainer* c : containers) WriteContainer(a, *c);
  } catch (const std::exception& e) {
    LOG_MSG(3, std::string("handheld: the device cannot be written: ") + e.what());
    return false;
  }
  return bool(out);
}

bool CorvathInterface::Load(std::istream& in) {
  int32_t st = Closed;
  bool task = false;
  ReadFrame f(*frame);
  std::vector<std::unique_ptr<InterfaceData>> read[kLists];
  std::vector<ReadContainer> readContainers;
  try {
    CheckedBinaryIArchive a(in);
    a >> st >> task;
    if (st < Closed || st > AtContainer) throw Refused("device state " + std::to_string(st));
    ReadFrameInto(a, *frame, f);
    // An open device shows its frame: with the frame closed it could never be
    // closed again (and the menu's Escape would stay held).
    if (st == Open && f.screen == CorvathFrame::Closed) throw Refused("an open device whose frame is closed");
    for (auto& list : read) {
      const uint32_t n = ReadCount(a, "items");
      for (uint32_t k = 0; k < n; ++k) list.push_back(ReadItem(a));
    }
    const uint32_t n = ReadCount(a, "containers");
    for (uint32_t k = 0; k < n; ++k) readContainers.push_back(ReadOneContainer(a));
  } catch (const std::exception& e) {
    LOG_MSG(3, std::string("handheld: the saved device is refused: ") + e.what());
    return false;
  }
  // The whole archive was read: it replaces what the device held.
  Clear();
  const bool wasOpen = state == Open;
  state = st;
  // The open device holds the game menu's Escape; one that is no longer open gives it back.
  if (state == Open)
    heroscript::DisableMenuEscape(true);
  else if (wasOpen)
    heroscript::DisableMenuEscape(false);
  newTask = task;
  frame->screen = f.screen;
  *frame->mainMenu = f.mainMenu;
  *frame->files = f.files;
  *frame->info = f.info;
  *frame->rings = f.rings;
  *frame->tasks = f.tasks;
  for (int list = 0; list < kLists; ++list)
    for (auto& item : read[list]) {
      if (auto* sound = dynamic_cast<SoundData*>(item.get())) sound->LoadSoundFile();
      Append(list, item.release());
    }
  for (ReadContainer& r : readContainers) {
    DataContainer* c = r.container.release();
    if (r.game) {
      c->unlockGame = UnlockGame::FromRecord(*r.game);
      // A game on screen (its panel gave way to it) shows its cells as played.
      if (c->unlocking) c->unlockGame->ShowRestoredCells();
    }
    for (auto& [list, item] : r.items) {
      if (auto* sound = dynamic_cast<SoundData*>(item.get())) sound->LoadSoundFile();
      c->AddData(item.release(), list);
    }
    containers.push_back(c);
  }
  frame->SetFilesList(&lists[0]);
  frame->SetInfoLists(&lists[1], &lists[2]);
  frame->SetRingsList(&lists[3]);
  frame->SetTasksList(&lists[4]);
  frame->SetPhotosList(&photos);
  // The interface was read before the device: now that the device's state is
  // known, the hints of the game before the load and the panels no hint owns go.
  DropOrphanedHints(true);
  return true;
}
