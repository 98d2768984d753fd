#pragma once
// The persons of the world script tests, kept apart: the person table's header
// and the script value types do not mix in one source.
#include <cstdint>
#include <string>

// The next person slot, loaded at (x, y, z) with health 80; the main hero when asked.
int32_t AddWorldPerson(float x, float y, float z, bool hero = false);
void HideAndKillPerson(int32_t id);
void SetPersonFileName(int32_t id, const std::string& name);
float PersonHealth(int32_t id);
float PersonX(int32_t id);
void SetPersonX(int32_t id, float x);
void ClearWorldPersons();
// The additional tool placement scripts gave the person (false: none given).
bool PersonAdditionTool(int32_t id, float a[3], float b[3]);
// A dynamic 1 m box of `mass` kg, the game's own body of placed model n at its
// position: the game manager's frame draws it, and its drawing applies the
// model's knock (false: no physics or no such model). ClearKnockableModels
// takes its model away again.
bool AddKnockableModelBody(int32_t n, float mass);
void ClearKnockableModels();
