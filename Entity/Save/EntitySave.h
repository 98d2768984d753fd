#pragma once
// The entity manager's and the markers' files of a saved game (".emsav",
// ".aiobjsav"). Saves report false (logged) when the file is not complete; a
// refused ".emsav" is logged "CEntityManager::load failed: WHY" and leaves the
// entities as a level load makes them; a refused ".aiobjsav" leaves the doors
// as they were.
#include <istream>
#include <ostream>

class CEntityManager;
class SpecAIObjectsManager;

bool SaveEntityManager(CEntityManager& manager, std::ostream& out);
bool LoadEntityManager(CEntityManager& manager, std::istream& in);
bool SaveAiObjects(SpecAIObjectsManager& markers, std::ostream& out);
bool LoadAiObjects(SpecAIObjectsManager& markers, std::istream& in);

// Sets saveEntityManager, loadEntityManager, saveAiObjects and loadAiObjects
// (called by WireEntityServices).
void WireEntitySaveServices();
