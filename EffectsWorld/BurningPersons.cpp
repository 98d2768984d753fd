// Burning persons and blast counting.
#include "EffectsWorld/BurningPersons.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <cmath>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "Effects/Emitters.h"
#include "Misc/BehaviourLog.h"
#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"
#include "load3d/LevelCollision.h"
#include "persons/Persons.h"

std::array<PersonFirePair, PERSON_FIRE_PAIRS> PersonFirePairs;
// Person index held against the fire pair of the same number, -1 for none.
std::array<int32_t, 256> PersonFireOwners;

namespace {

// Marks the person's emitters as finished, empties both slot lists and gives up any fire pair held
// under this index. A slot is emptied even when its emitter can no longer be found.
void StopPersonEmitters(int32_t index, Person& p) {
  for (int32_t* list : {p.emitterSlots, p.emitterSlots2}) {
    for (int i = 0; i < PERSON_EMITTER_ENTRIES; ++i) {
      if (list[i] == -1) continue;
      if (EmitterInstance* e = GetEmitter(list[i])) e->setU8(emt::Finished, 1);
      list[i] = -1;
    }
  }
  for (int32_t& owner : PersonFireOwners)
    if (owner == index) owner = -1;
}

}  // namespace

void LoadPersonFireEmitters() {
  for (PersonFirePair& pair : PersonFirePairs) pair.smoke = LoadEmitter("emitters/man_fire_smoke.emt", 1);
  for (size_t i = 0; i < PersonFirePairs.size(); ++i) {
    PersonFireOwners[i] = -1;
    PersonFirePairs[i].fire = LoadEmitter("emitters/man_fire.emt", 1);
  }
  int missing = 0;
  // Counts emitters and not pairs, so a pair that failed twice adds 2; one message then covers
  // them all.
  for (const PersonFirePair& pair : PersonFirePairs) missing += (pair.smoke == -1) + (pair.fire == -1);
  if (missing) LOG_MSG(3, "Burning persons: " + std::to_string(missing) + " fire emitters did not load");
}

void EndPersonBurning(int32_t index, float now) {
  Person* p = GetPerson(index);
  if (p && p->burnState == 1) NoteBehaviourStarted("burning", "person");
  // Returns until the burn time is used up: with start 10 and duration 4 nothing happens at 13.9,
  // and the person dies at 14.
  if (!p || p->burnState != 1 || now - p->burnStart < p->burnDuration) return;
  p->burnState = 2;
  p->health = 0;
  StopPersonEmitters(index, *p);
}

void ResetBurningPersons() {
  // Persons let go of their emitters first; the second loop then switches the shared pairs off,
  // whoever held them. The burn states stay as they are.
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (Person* p = GetPerson(i); p && p->burnState == 1) StopPersonEmitters(i, *p);
  for (size_t i = 0; i < PersonFirePairs.size(); ++i) {
    for (int32_t emitter : {PersonFirePairs[i].smoke, PersonFirePairs[i].fire})
      if (EmitterInstance* e = GetEmitter(emitter)) e->setU8(emt::Active, 0);
    PersonFireOwners[i] = -1;
  }
}

int32_t CountPersonsInBlast(const D3DXVECTOR3& point, float radius) {
  int32_t count = 0;
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    const Person* p = GetPerson(i);
    // Leaves out the main hero and persons already burning or burnt.
    if (!p || i == MainHeroIndex || p->burnState != 0 || !p->slotUsed || !p->active || p->hidden) continue;
    const D3DXVECTOR3 mn = p->boxMin, mx = p->boxMax;
    const D3DXVECTOR3 c = D3DXVECTOR3(p->position) + (mn + mx) * 0.5f;
    const D3DXVECTOR3 h = (mx - mn) * 0.5f;
    // Tests the person's box grown by the radius on each axis, not a true distance: with a
    // half-width of 40 and radius 200, a centre 240 away along X still passes.
    if (std::fabs(point.x - c.x) > h.x + radius || std::fabs(point.y - c.y) > h.y + radius ||
        std::fabs(point.z - c.z) > h.z + radius)
      continue;
    // Tries the bottom, middle and top of the box, so a person half behind cover still counts. One
    // clear line is enough, and the break keeps the person from being counted twice.
    for (float dy : {-h.y, 0.0f, h.y}) {
      const D3DXVECTOR3 to = c + D3DXVECTOR3(0, dy, 0);
      if (!RayCastAnySegment(&point, &to, 7)) {
        ++count;
        break;
      }
    }
  }
  return count;
}

bool WriteBurnStates(std::ostream& out) {
  try {
    boost::archive::binary_oarchive oa(out);
    const int32_t count = g_Persons.count;
    oa << count;
    for (int32_t i = 0; i < count; ++i) {
      const Person* p = GetPerson(i);
      // An absent person is written as zeros, so the position in the record stays equal to the
      // person index, on which ReadBurnStates relies.
      const uint8_t state = p ? p->burnState : 0;
      const float start = p ? p->burnStart : 0.0f, duration = p ? p->burnDuration : 0.0f;
      oa << state << start << duration;
    }
  } catch (const boost::archive::archive_exception&) {
    return false;
  }
  return bool(out);
}

bool ReadBurnStates(std::istream& in) {
  struct Burn {
    uint8_t state;
    float start, duration;
  };
  // The whole record is read and checked here before any person is touched, so a refused one
  // leaves the persons unchanged.
  std::vector<Burn> burns;
  try {
    CheckedBinaryIArchive ia(in);
    int32_t count = 0;
    ia >> count;
    // Checked before the resize, so a damaged count cannot ask for a huge array.
    if (count < 0 || count > PERSON_TABLE_SIZE)
      throw boost::archive::archive_exception(boost::archive::archive_exception::array_size_too_short);
    burns.resize(size_t(count));
    for (Burn& b : burns) {
      ia >> b.state >> b.start >> b.duration;
      if (b.state > 2) throw boost::archive::archive_exception(boost::archive::archive_exception::other_exception);
    }
  } catch (const boost::archive::archive_exception& e) {
    LOG_MSG(1, std::string("Burn state record refused: ") + e.what());
    return false;
  }
  for (size_t i = 0; i < burns.size(); ++i) {
    Person* p = GetPerson(int32_t(i));
    if (!p) continue;
    p->burnStart = burns[i].start;
    p->burnDuration = burns[i].duration;
    // Someone saved while burning (1) comes back as burnt out (2) with no health, since the record
    // holds no emitters to resume the fire with.
    p->burnState = burns[i].state == 1 ? 2 : burns[i].state;
    if (burns[i].state == 1) p->health = 0;
  }
  return true;
}
