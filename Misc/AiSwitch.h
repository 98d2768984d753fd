#pragma once
// "disable_ai": while it is non-zero the persons' combat, the floating persons
// and the turret persons do not act. The start-up configuration script and the
// developer console set it (LUA/ScriptSettings); the combat reads it here.
#include <cstdint>

extern int32_t DisableAI;
