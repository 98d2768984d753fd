#pragma once
// The developer console: one input line and seven lines of history, through
// which a developer reads and sets the engine's tuning variables and runs
// debug commands by name.
//
// Variables are ordinary globals of the code that uses them, registered here by
// name, type and address; the console reads and writes the global itself, so a
// change takes effect at its next use. Commands are registered with a handler.
// Each subsystem registers its own variables and commands when it starts.
// Main thread only.
#include <cstdint>

constexpr int CONSOLE_VAR_SLOTS = 256;
constexpr int CONSOLE_NAME_SIZE = 64;   // names are at most 63 characters
constexpr int CONSOLE_LINES = 8;        // line 0 input, 1 newest .. 7 oldest history
constexpr int CONSOLE_LINE_SIZE = 256;
constexpr int CONSOLE_INPUT_MAX = 250;  // characters the input line takes

// Variable types.
constexpr uint8_t CVAR_INT32 = 0;
constexpr uint8_t CVAR_INT16 = 1;
constexpr uint8_t CVAR_BYTE = 2;
constexpr uint8_t CVAR_FLOAT = 3;

// A command handler gets the command's name and the second word of the typed
// line (empty when there is none) and returns 1 when it acted, 0 when it
// refused; the console ignores the result.
using ConsoleCommandHandler = float (*)(const char* name, const char* arg);

struct ConsoleVarEntry {
  uint8_t inUse;
  char name[CONSOLE_NAME_SIZE];
  uint8_t type;                   // 0 for commands
  void* target;                   // the variable, null for a command
  ConsoleCommandHandler handler;  // null for a variable
};

extern ConsoleVarEntry ConsoleVarTable[CONSOLE_VAR_SLOTS];
extern int ConsoleVarCount;  // one more than the last entry filled
extern char ConsoleLines[CONSOLE_LINES][CONSOLE_LINE_SIZE];
extern int ConsoleHistoryIndex;  // 1-7, the line Up and Down recall
extern int32_t ConsoleOpen;      // toggled by the console key

// Console variables the console itself uses.
extern int32_t AddToolId;         // "addtool": a tool id whose timed effect is started
extern int32_t GameSpeedPercent;  // "speed": game speed in percent
extern float SpeedFactor;         // speed / 100 after any variable is set; 1.3 at load
extern uint8_t SlowMo;            // "slowmo"
extern uint8_t WireframeMode;     // "wire"

// Flags of the console's own debug commands.
extern uint8_t WebDebug;           // "webdebug"
extern uint8_t EntityDebug;        // "edebug"
extern uint8_t AiDebug;            // "aidebug"
extern uint8_t PersonDebug;        // "pdebug"
extern float PersonDebugDistance;  // "pdebug": the argument squared
extern float AiDebugDistance;      // "aidistance"
extern uint8_t TraceDebug;         // "tracedebug"
extern uint8_t Unvisible;          // "unvisible"
extern uint8_t SDebug;             // "sdebug"
extern uint8_t ProfileSwitch;      // "profile"

// "gui": the script interface draws nothing while it is 0 (1 at start).
extern uint8_t GuiEnabled;

// "disablehero": the hero's controls are off.
extern int32_t DisableHeroControls;

// Tuning variables that only the console reads and writes: a developer can
// set and read them, and no code acts on them.
struct ConsoleTuningVars {
  float objBumpDist = 2000.0f;  // "obj_bump_dist"
  uint8_t scissor = 1;          // "scissor"
  int32_t relief = 1;           // "relief"
  int32_t relief2 = 1;          // "relief2"
  float hdrOffsetDef = 1.0f;    // "hdr_offset_def"
  float ssdBias = 1.5f;         // "ssdbias"
  float dBias = 0.0001f;        // "dbias"
  float nearClip = 5.0f;        // "nearclip"
  float farClip = 7500.0f;      // "farclip"
  int32_t psmCache = 2;         // "psmcashe"
  float sunSsdBias = 2.5f;      // "sun_ssdbias"
  float sunDBias = 0.0004f;     // "sun_dbias"
  uint8_t disableSun = 0;       // "disable_sun"
  uint8_t defScissor = 0;       // "def_scissor"
  uint8_t defStencil = 0;       // "def_stencil"
  uint8_t shadeType = 0;        // "shade_type"
  // Switches named after the physics' kinds of bodies and records.
  uint8_t trimesh = 0;       // "trimesh"
  uint8_t staticShapes = 0;  // "static"
  uint8_t nakModel = 0;      // "nakmodel"
  uint8_t ragdoll = 0;       // "ragdoll"
  uint8_t contacts = 0;      // "contacts"
  uint8_t enabled = 0;       // "enabled"
  uint8_t persons = 0;       // "persons"
  uint8_t mover = 0;         // "mover"
};
extern ConsoleTuningVars g_ConsoleTuning;

// The owning subsystems provide, through the services table (Misc/Services.h),
// the start of a tool's timed effect (`startToolEffect`, after a variable is set
// with "addtool" non-zero) and the copy of the camera position into the free
// camera on every typed character unless "slowmo" (`syncFreeCamera`).

// Registration: the first free entry is taken; a full table ignores the call.
void RegisterConsoleVar(const char* name, uint8_t type, void* target);
void RegisterConsoleVar(const char* name, int32_t* target);
void RegisterConsoleVar(const char* name, int16_t* target);
void RegisterConsoleVar(const char* name, uint8_t* target);
void RegisterConsoleVar(const char* name, float* target);
void RegisterConsoleCommand(const char* name, ConsoleCommandHandler handler);

// Registers the variables and commands of the application core: the
// configuration's, the input's and the console's own.
void RegisterConsoleVars();

// Empties the table, the lines and the history index (the state at start-up).
void ResetConsole();

// Runs history line 1; true when its first word named a variable or command.
bool ExecuteConsoleLine();
// One typed character: Backspace (8), Enter (13) or a character to append.
void ConsoleCharInput(unsigned char c);
// Shifts the lines down by one (line 7 is dropped) and clears the input line.
void PushConsoleHistory();
// Copies history line ConsoleHistoryIndex into the input line.
void RecallConsoleHistory();

// Reads and writes a variable through its address and type.
int32_t GetConsoleVarInt(const void* target, uint8_t type);
float GetConsoleVarFloat(const void* target, uint8_t type);
void SetConsoleVarInt(void* target, uint8_t type, int32_t value);
void SetConsoleVarFloat(void* target, uint8_t type, float value);
