#pragma once
// The effects' tables made from the scene file's records: the projectors
// (with their level polygons) and the streak sources; the persons' own
// emitters named by their person files.

// Replaces the projector list with the scene's projectors and logs
// "Projectors [N]".
void SetupSceneProjectors();
// Empties the streak pool and takes the scene's streak sources.
void SetupSceneStreaks();
// Loads every placed person's eleven emitter slots (in the order 0, 1, 3, 4,
// 5, 6, 7, 2, 8, 9, 10) from the emitter files of its person file; a bound
// slot's emitter is shown with its owner. Logs each emitter it loads.
void LoadScenePersonEmitters();
