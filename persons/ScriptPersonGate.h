#pragma once
// What the person subsystem says of a script's owning person before its turn:
// Skip while the person is out of play (not spawned or not placed) or burning,
// Delete once it has burnt, Run otherwise (and for an id without a person).
// The script factory asks it before each turn of a person's script.
#include <cstdint>

enum class ScriptPersonGate { Run, Skip, Delete };

ScriptPersonGate PersonScriptGate(int32_t id);
