// The save-game family's files, in the order the managers depend on.
#include "saveload/SaveFamily.h"

#include <exception>
#include <fstream>
#include <functional>
#include <sstream>

#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "PhysX/PhysX.h"
#include "PhysicsSave/PhysicsSave.h"
#include "PersonsWorld/FloatingRecords.h"
#include "saveload/SaveSlots.h"

namespace {

using SaveEntry = std::function<bool(std::ostream&)>;
using LoadEntry = std::function<bool(std::istream&)>;

// Runs one manager's save into a file beside the state file. True means the file was written whole
// or the service is unset; false means the open, the manager or the disk write failed. The caller
// can go on to the next manager either way, since a std::exception ends here.
bool SaveOne(const std::string& statePath, const char* extension, const SaveEntry& save, bool text = false) {
  if (!EntryWired(save)) return true;
  const std::string name = SiblingName(statePath, extension);
  // The manager writes into memory and the file is written over once (see
  // OverwriteWholeFile); what a manager wrote before failing or throwing is
  // kept, as a file stream would have flushed it.
  const int fd = OpenForOverwrite(name);
  // Stays false when the file cannot be opened or the manager throws, so both cases reach the log
  // line at the end.
  bool ok = false;
  if (fd >= 0) {
    std::ostringstream out(text ? std::ios::out : std::ios::out | std::ios::binary);
    try {
      // The stream is tested too, because a manager can return true after an insertion into it has
      // failed.
      ok = save(out) && bool(out);
    } catch (const std::exception& e) {
      LOG_MSG(3, "Saved game: " + name + ": " + e.what());
    }
    const std::string bytes = out.str();
    // FinishOverwrite stands before && so that it runs even after a failed save: it is what cuts
    // the file to its new length and closes fd. Swapping the operands would leak the descriptor
    // and leave old bytes in place.
    ok = FinishOverwrite(fd, bytes.data(), bytes.size()) && ok;
  }
  if (!ok) LOG_MSG(3, "Saved game: " + name + " cannot be written");
  return ok;
}

// Counterpart of SaveOne. Only a manager that returns false or throws a std::exception makes the
// result false; an exception is logged with its text and then falls through to the refusal
// message.
bool LoadOne(const std::string& statePath, const char* extension, const LoadEntry& load, bool text = false) {
  if (!EntryWired(load)) return true;
  const std::string name = SiblingName(statePath, extension);
  std::ifstream in(name, text ? std::ios::in : std::ios::in | std::ios::binary);
  // Not an error: a slot may hold no file for this manager.
  if (!in.is_open()) return true;
  try {
    if (load(in)) return true;
  } catch (const std::exception& e) {
    LOG_MSG(3, "Saved game: " + name + ": " + e.what());
  }
  LOG_MSG(3, "Saved game: " + name + " is refused; its part stays as the level made it");
  return false;
}

}  // namespace

std::string SiblingName(const std::string& statePath, const std::string& extension) {
  const size_t n = statePath.size();
  // The length test keeps n - 4 from wrapping around on short names. With "a.sav" n is 5, so one
  // character is kept and ".pesav" gives "a.pesav"; a name without ".sav" just gets the extension
  // appended.
  if (n >= 4 && statePath.compare(n - 4, 4, ".sav") == 0) return statePath.substr(0, n - 4) + extension;
  return statePath + extension;
}

bool SaveGameFamily(const std::string& statePath) {
  // Results are gathered with &=, which does not short-circuit as && would, so one failing manager
  // does not stop the later ones from saving.
  bool ok = SaveOne(statePath, ".sfsav", g_App.script.saveScriptFactory);
  StartupLog("scriptFactory save");
  StartupLog("peFactory save");
  ok &= SaveOne(statePath, ".pesav", g_App.effects.saveParticleEmitters);
  StartupLog("persCtrlMgr save");
  ok &= SaveOne(statePath, ".pcsav", g_App.personControl.savePersonControllers);
  StartupLog("siMgr save");
  ok &= SaveOne(statePath, ".sisav", g_App.scriptInterface.saveScriptInterface);
  StartupLog("mheroState save");
  ok &= SaveOne(statePath, ".mhsav", g_App.hero.saveHeroState);
  StartupLog("physics save");
  if (g_Physics)
    ok &= SaveOne(statePath, ".phsave", [&](std::ostream& out) {
      return SavePhysics(*g_Physics, out, SiblingName(statePath, ".xml"));
    });
  ok &= SaveOne(statePath, ".aiobjsav", g_App.entity.saveAiObjects);
  StartupLog("vehicles save");
  // This service takes a file name instead of a stream and does its own file work, so the checks
  // and logging of SaveOne are repeated here.
  if (EntryWired(g_App.vehicles.saveVehicleRecords)) {
    const std::string name = SiblingName(statePath, ".vhsav");
    if (!g_App.vehicles.saveVehicleRecords(name)) {
      LOG_MSG(3, "Saved game: " + name + " cannot be written");
      ok = false;
    }
  }
  StartupLog(" Entity manager save");
  ok &= SaveOne(statePath, ".emsav", g_App.entity.saveEntityManager, true);
  // The floating persons' drift (home, wave phase, spin): without it a floater
  // would jump back to its level place at the first frame after a load.
  ok &= SaveOne(statePath, ".flsav", SaveFloatingPersons);
  StartupLog("ofs.close");
  return ok;
}

bool LoadGameFamily(const std::string& statePath) {
  // Cleared before any file is read, so a value left over from the running game does not carry
  // into the loaded one.
  DisableHeroControls = 0;  // "disablehero"
  bool ok = LoadOne(statePath, ".sfsav", g_App.script.loadScriptFactory);
  if (g_Physics)
    ok &= LoadOne(statePath, ".phsave", [&](std::istream& in) {
      return LoadPhysics(*g_Physics, in, SiblingName(statePath, ".xml"));
    });
  ok &= LoadOne(statePath, ".emsav", g_App.entity.loadEntityManager, true);
  ok &= LoadOne(statePath, ".pesav", g_App.effects.loadParticleEmitters);
  ok &= LoadOne(statePath, ".pcsav", g_App.personControl.loadPersonControllers);
  ok &= LoadOne(statePath, ".sisav", g_App.scriptInterface.loadScriptInterface);
  ok &= LoadOne(statePath, ".mhsav", g_App.hero.loadHeroState);
  ok &= LoadOne(statePath, ".aiobjsav", g_App.entity.loadAiObjects);
  StartupLog("vehicles load");
  if (EntryWired(g_App.vehicles.loadVehicleRecords)) {
    const std::string name = SiblingName(statePath, ".vhsav");
    // Opened only to see whether the file exists: a missing one must count as success, as in
    // LoadOne, and not as a refusal by the service.
    std::ifstream probe(name, std::ios::binary);
    if (probe.is_open() && !g_App.vehicles.loadVehicleRecords(name)) {
      LOG_MSG(3, "Saved game: " + name + " is refused; the vehicles stay as the level made them");
      ok = false;
    }
  }
  ok &= LoadOne(statePath, ".flsav", LoadFloatingPersons);
  return ok;
}
