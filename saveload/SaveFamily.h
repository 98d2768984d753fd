#pragma once
// The save-game family: beside a level state file "x.sav" each manager of the
// level keeps its own file "x.<ext>", written and read through its pair of
// services (Misc/Services.h). Writing order: ".sfsav" (scripts), ".pesav"
// (particle emitters), ".pcsav" (person controllers), ".sisav" (script
// interface), ".mhsav" (hero state), ".phsave" with its scene file ".xml"
// (physics; only while a physics object exists), ".aiobjsav" (AI objects),
// ".vhsav" (vehicles), ".emsav" (entities, text), ".flsav" (the floating
// persons' drift). Reading: scripts, physics, entities, emitters, controllers,
// interface, hero state, AI objects, vehicles, floating persons. An unset pair writes no file (logged once); a missing file leaves
// its manager as the level made it; a manager's error (false or an exception)
// is logged. Script globals travel in ".sfsav"; no separate script-globals
// file is written.
#include <string>

// "x.sav" with ".sav" replaced by `extension` (".sfsav").
std::string SiblingName(const std::string& statePath, const std::string& extension);

// False when a manager's file could not be written completely.
bool SaveGameFamily(const std::string& statePath);
// False when a manager refused its file (the others are still read).
bool LoadGameFamily(const std::string& statePath);
