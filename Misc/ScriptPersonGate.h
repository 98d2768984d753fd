#pragma once
// What the person subsystem says of a script's owning person before its turn:
// Skip while the person is out of play or burning, Delete once it has burnt,
// Run otherwise (and for an id without a person). The persons set the service
// `scriptPersonGate` (Misc/Services.h); the script factory asks it.
enum class ScriptPersonGate { Run, Skip, Delete };
