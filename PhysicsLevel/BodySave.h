#pragma once
// The game bodies of the physics object's two lists in a save archive, as
// values (the physics save's part; it binds the loaded bodies to their actors).
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

#include <cstdint>

#include "PhysX/PhysXEffects/PhysXRope.h"

class Physics;
struct Model;
struct NakModel;
struct AttachedMesh;

// The bodies, then what each of the physics object's ropes is made of (its
// segments and joints are in the saved scene), then the meshes attached to
// the bodies' shapes.
void SaveGameBodies(const Physics& physics, std::ostream& out);
// Whether the level build gives a placed model a static body: its first shape
// switch is set or its model's physics kind is 0 or 1. Static actors are not
// in a saved game's scene file; a load builds them again from the placed model.
bool NakModelBodyIsStatic(const NakModel& m, const Model& model);
bool NakModelBodyIsStatic(int32_t n);  // placed model n of the level; false past the table
// Appends the saved bodies, without actors, to the physics object's lists; a
// damaged archive or a body naming no placed model of this level is logged
// (an error row) and nothing is added. A placed model's body that the level
// build makes static gets its static actor again here (in the physics object
// of the running game); the others wait for their actors from the scene file.
// `ropes`, when given, receives the saved ropes' descriptions; it is left
// empty (no value) for an archive written before ropes were kept. A rope with
// no segment, too many or a number that is not finite refuses the archive.
// `attached`, when given, receives the saved mesh attachments (none from an
// archive written before they were kept); the caller applies them once the
// bodies have their actors.
bool LoadGameBodies(Physics& physics, std::istream& in, std::optional<std::vector<RopeParams>>* ropes = nullptr,
                    std::vector<AttachedMesh>* attached = nullptr);
