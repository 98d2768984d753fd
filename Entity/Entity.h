#pragma once
// An entity gives one person of the person table an AI: ten ability slots
// (role-playing parameters, animation, perception, mover and its post-update,
// carrying, ragdoll, inventory, brains, behaviors), configured from the XML
// description next to the person file, updated by slot mask and offered the
// events the dispatcher delivers.
#include <cstdint>
#include <string>

#include "Misc/Vec3.h"

struct Person;
class ConfigNode;
class CEntity;
class CEntityManager;
class CEvent;

// The ability slots; the slot number is also the bit of the update mask.
enum AbilitySlot : int {
  SLOT_RPG = 0,
  SLOT_ANIMATION = 1,
  SLOT_PERCEPTION = 2,
  SLOT_MOVER = 3,
  SLOT_MOVER_POST_UPDATE = 4,
  SLOT_CARRY = 5,
  SLOT_RAGDOLL = 6,
  SLOT_INVENTORY = 7,
  SLOT_BRAIN = 8,
  SLOT_BEHAVIOR = 9,
  ABILITY_SLOTS = 10,
};
// The masks of the frame: the mover post-update after the physics results, and
// every slot but 4 and 7 from the physics object's own update.
constexpr uint32_t UPDATE_MASK_POST_PHYSICS = 16;
constexpr uint32_t UPDATE_MASK_GAME = 879;

class CAbility {
 public:
  CAbility() = default;
  explicit CAbility(const char* className) : name(className) {}
  virtual ~CAbility() = default;
  CAbility(const CAbility&) = delete;
  CAbility& operator=(const CAbility&) = delete;

  virtual void Init() {}
  virtual void Update() {}
  // Reads the ability's settings from its own child of the description root.
  virtual void Load(const ConfigNode* root) {}
  virtual void Resync() {}
  virtual void Disable() { enabled = false; }
  virtual void Enable() { enabled = true; }
  virtual void SetEntity(CEntity* owner) { entity = owner; }

  CEntity* GetEntity() const { return entity; }
  Person* GetPers() const;

  CEntity* entity = nullptr;
  bool enabled = true;
  bool initialised = false;
  std::string name;
};

// The ability a slot is filled with (null while that ability is not built);
// CreateAbilities walks its two orders through it.
CAbility* CreateAbilityForSlot(int slot);

class CEntity {
 public:
  // An empty entity (restored from a saved game): no person, index 0.
  CEntity();
  // The entity of a person: marks the person as entity-driven and, when the
  // person is active, makes, initialises and loads its abilities.
  CEntity(Person* person, int32_t personIndex);
  virtual ~CEntity();
  CEntity(const CEntity&) = delete;
  CEntity& operator=(const CEntity&) = delete;

  Person* GetPers() const { return person_; }
  int32_t GetPersIndex() const { return personIndex_; }
  // Binds the entity to another person of the table: the player's entity
  // follows the main hero to the weapon person he changes into.
  void SetPers(Person* person, int32_t personIndex) {
    person_ = person;
    personIndex_ = personIndex;
  }
  CAbility* GetAbility(int slot) const { return slot >= 0 && slot < ABILITY_SLOTS ? abilities_[slot] : nullptr; }
  template <class T> T* Ability(int slot) const { return dynamic_cast<T*>(GetAbility(slot)); }

  // From the person's file path: the folder, the base name cut at its first
  // "." and ".xml"; the name is the base name.
  void DeriveXmlPath(std::string& xmlPath, std::string* baseName = nullptr) const;
  static void DeriveXmlPath(const std::string& personFile, std::string& xmlPath, std::string* baseName);

  void CreateAbilities();
  void InitAbilities();
  // Reads the description file again (a missing file keeps every default).
  void Reload();
  void Load(const ConfigNode* root);
  void DestroyAbilities();
  void DeleteAbility(int slot);

  void Enable();
  void Disable();
  bool IsBehaviorEnabled() const;

  // While "disable_ai" is on (Misc/AiSwitch.h) an entity other than the
  // player's neither perceives nor decides: the perception waits, only the
  // brains that run without the AI get updates and events, and the behavior
  // ability stands the entity still but for the body's own course (death,
  // knock-down). Switched back, it goes on from what it finds.
  void Update(uint32_t mask);
  bool WithoutAi() const;
  void UpdateAbilities(uint32_t mask);
  void ResyncAbilities();
  // Brains first, in their order; the current (or default) behavior when none
  // handles it. Ignored while the behavior ability is missing, disabled or
  // focused. The answer of the last receiver asked.
  bool OnEvent(CEvent* event);

  int32_t hostilityGroup = -1;
  std::string name;
  std::string xmlPath;
  CEntityManager* manager = nullptr;
  bool onScreen = false;
  bool player = false;
  bool enabled = false;
  // The description file that was read last (empty: none loaded).
  std::string descriptionLoaded;
  // Unique in the run: a script's reference to an entity that was deleted
  // (a load, a respawn) does not find the one now at its person index.
  const uint32_t serial = NextSerial();

 private:
  static uint32_t NextSerial() {
    static uint32_t next = 0;
    return ++next;
  }

 public:

 private:
  friend struct EntitySaveAccess;  // the saved game's records
  CAbility* abilities_[ABILITY_SLOTS] = {};
  Person* person_ = nullptr;
  int32_t personIndex_ = 0;
};

// Places an entity through its mover; 0 when there is no entity or mover.
int SetEntityPosition(CEntity* entity, const Vec3& position);
// The same for the entity of a person index of the manager's table.
int SetEntityPositionByIndex(int32_t personIndex, const Vec3& position);
