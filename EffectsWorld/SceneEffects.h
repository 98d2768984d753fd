#pragma once
// The effects' tables made from the scene file's records: the projectors
// (with their level polygons) and the streak sources.

// Replaces the projector list with the scene's projectors and logs
// "Projectors [N]".
void SetupSceneProjectors();
// Empties the streak pool and takes the scene's streak sources.
void SetupSceneStreaks();
