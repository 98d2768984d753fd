#pragma once
// The game bodies of the physics object's two lists in a save archive, as
// values (the physics save's part; it binds the loaded bodies to their actors).
#include <istream>
#include <ostream>

class Physics;

void SaveGameBodies(const Physics& physics, std::ostream& out);
// Appends the saved bodies, without actors, to the physics object's lists; a
// damaged archive or a body naming no placed model of this level is logged
// (an error row) and nothing is added.
bool LoadGameBodies(Physics& physics, std::istream& in);
