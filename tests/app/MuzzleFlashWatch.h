#pragma once
// The first frame of the in-process demo that shows a person's muzzle flash
// (and that the check's `accept` takes, when it gives one): the picture of
// that frame and of the frame before it, and the screen box around the point
// where the flash went. The check clears `flashNow` before each frame.
#include <cstdint>
#include <functional>
#include <utility>

#include "Combat/WeaponMuzzle.h"
#include "Misc/Services.h"
#include "persons/Persons.h"
#include "tests/app/DemoPictures.h"

struct MuzzleFlashWatch {
  MainView main;
  D3DXVECTOR3 muzzle{0, 0, 0};
  bool flashNow = false, flashBefore = false, found = false;
  uint32_t draws = 0;  // the person's weapon draws seen so far
  Picture before, after;
  RECT box{0, 0, 0, 0};
  // Asked of each frame that starts a flash in view (null: the first counts).
  std::function<bool(const Picture& before, const Picture& after, const RECT& box)> accept;
};

// Wraps the model-draw flush (call inside a services scope): the flash of the
// person `person` names counts when the frame drew its weapon with the flash
// live, boxed with `reach` world units around the muzzle point of that draw
// (its record, Combat/WeaponMuzzle.h); with `inViewOnly` a flash whose box is
// empty (behind the eye) is passed over.
inline void WatchMuzzleFlash(MuzzleFlashWatch* w, std::function<int32_t()> person, float reach, bool inViewOnly) {
  WatchMainView(&w->main);
  g_App.control.flushModelDrawRequests = [w, person, reach, inViewOnly,
                                          inner = g_App.control.flushModelDrawRequests](float t) {
    if (inner) inner(t);
    const int32_t p = person();
    if (Person* drawn = GetPerson(p); drawn && p < PERSON_TABLE_SIZE) {
      const PersonMuzzle& m = PersonMuzzles[size_t(p)];
      if (m.lastDraw.count != w->draws && m.parts[0].flashActive &&
          DrawnMuzzlePoint(p, false, PersonWeaponTool(*drawn), &w->muzzle))
        w->flashNow = true;
      w->draws = m.lastDraw.count;
    }
    if (w->found) return;
    Picture picture = ReadPicture(true);
    if (w->flashNow && !w->flashBefore && !w->before.bytes.empty() && w->main.taken) {
      const D3DXVECTOR3 r(reach, reach, reach);
      w->box = w->main.Box(w->muzzle - r, w->muzzle + r);
      if ((!inViewOnly || Area(w->box) > 0) && (!w->accept || w->accept(w->before, picture, w->box))) {
        w->after = std::move(picture);
        w->found = true;
        return;
      }
    }
    w->flashBefore = w->flashNow;
    w->before = std::move(picture);
  };
}
