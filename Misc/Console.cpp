/*
 * Runs the lines typed into the console against a table of named variables and commands.
 * Characters gather in row 0 of ConsoleLines; Enter moves all rows down by one, so the line is
 * executed from row 1 and an answer is written into the emptied row 0, then pushed down in turn. A
 * matching entry is read or written through its target pointer according to its type, or its
 * handler is called with the typed word. Names must be registered before a line can find them, and
 * ResetConsole drops them together with the rows.
 */
#include "Misc/Console.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"

// The entries hold bare pointers, so a registered variable must outlive its entry.
ConsoleVarEntry ConsoleVarTable[CONSOLE_VAR_SLOTS];
// One past the slot filled last; ExecuteConsoleLine searches no further.
int ConsoleVarCount = 0;
char ConsoleLines[CONSOLE_LINES][CONSOLE_LINE_SIZE];
int ConsoleHistoryIndex = 0;
int32_t ConsoleOpen = 0;

// A one-shot request: "addtool 5" stores 5 here, and ExecuteConsoleLine passes it on and sets it
// back to 0 within the same line.
int32_t AddToolId = 0;
int32_t GameSpeedPercent = 100;
float SpeedFactor = 1.3f;
uint8_t SlowMo = 0;
uint8_t WireframeMode = 0;

uint8_t WebDebug = 0;
uint8_t EntityDebug = 0;
uint8_t AiDebug = 0;
uint8_t PersonDebug = 0;
float PersonDebugDistance = FLT_MAX;
float AiDebugDistance = FLT_MAX;
uint8_t TraceDebug = 0;
uint8_t Unvisible = 0;
uint8_t SDebug = 0;
uint8_t ProfileSwitch = 0;

int32_t DisableHeroControls = 0;
uint8_t GuiEnabled = 1;

ConsoleTuningVars g_ConsoleTuning;

namespace {

constexpr size_t kFirstWordMax = 247;  // the typed name is cut to this
constexpr size_t kArgWordMax = 63;     // the argument word is cut to this

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A float truncated toward zero into 64 bits, without undefined conversions.
int64_t TruncateFloat(float f) {
  // NaN has to be sorted out first, because it fails both range tests below and would reach the
  // cast.
  if (std::isnan(f)) return 0;
  // The bound lies a little under 2^63 (about 9.223e18), so whatever passes fits the 64-bit cast.
  if (f >= 9.2e18f) return INT64_MAX;
  if (f <= -9.2e18f) return INT64_MIN;
  return static_cast<int64_t>(f);
}

// The typed line split the way "%s %d", "%s %f" and "%s %s" read it.
struct ParsedLine {
  char name[kFirstWordMax + 1] = {};
  // ExecuteConsoleLine takes -1 as a request to show the value, so a typed "-1" does the same as a
  // bare name.
  int32_t value = -1;  // stays -1 when no integer follows the name
  float fvalue = 0.0f;
  char arg[kArgWordMax + 1] = {};
};

// Copies one whitespace-delimited word starting at p (after skipping
// whitespace), cut to `max` characters; returns the position after the word.
const char* ScanWord(const char* p, char* out, size_t max) {
  while (*p && IsSpace(*p)) ++p;
  size_t n = 0;
  while (*p && !IsSpace(*p)) {
    // The position moves on even when the character is dropped; otherwise the tail of an overlong
    // word would be read as the next word.
    if (n < max) out[n++] = *p;
    ++p;
  }
  out[n] = 0;
  return p;
}

ParsedLine ParseLine(const char* line) {
  ParsedLine out;
  const char* rest = ScanWord(line, out.name, kFirstWordMax);
  if (!out.name[0]) return out;
  const char* p = rest;
  while (*p && IsSpace(*p)) ++p;
  // %d: an optional sign and at least one digit.
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  if (std::isdigit(static_cast<unsigned char>(*q))) {
    // Only the low 32 bits are kept: 4294967297 becomes 1.
    long long v = std::strtoll(p, nullptr, 10);
    out.value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
  }
  // The same text is read again as a float. For "0.5" the integer is 0, which tells that a value
  // was given, and the float 0.5 is what a float variable receives.
  char* end = nullptr;
  float f = std::strtof(p, &end);
  if (end != p) out.fvalue = f;
  // Starts again behind the name, so a handler gets the word as typed, number or not.
  ScanWord(rest, out.arg, kArgWordMax);
  return out;
}

bool NameMatches(const char* entry, const char* typed) {
  size_t n = std::strlen(entry);
  // Equal lengths are required first: "bump" does not match "bump_level", and the loop can index
  // both texts by one count.
  if (n != std::strlen(typed)) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(entry[i])) !=
        std::tolower(static_cast<unsigned char>(typed[i])))
      return false;
  return true;
}

bool ArgIsEmpty(const char* arg) { return !arg || !arg[0]; }
bool ArgNonZeroInt(const char* arg) { return !ArgIsEmpty(arg) && std::strtol(arg, nullptr, 10) != 0; }

// A missing word, "0" or a text without a leading number switches the flag off; "0.5" does too,
// since only its integer part is read.
float SetFlagFromArg(uint8_t& flag, const char* arg) {
  flag = ArgNonZeroInt(arg) ? 1 : 0;
  return 1.0f;
}

float CmdWebDebug(const char*, const char* arg) { return SetFlagFromArg(WebDebug, arg); }
float CmdEntityDebug(const char*, const char* arg) { return SetFlagFromArg(EntityDebug, arg); }
float CmdAiDebug(const char*, const char* arg) { return SetFlagFromArg(AiDebug, arg); }
float CmdTraceDebug(const char*, const char* arg) { return SetFlagFromArg(TraceDebug, arg); }
float CmdUnvisible(const char*, const char* arg) { return SetFlagFromArg(Unvisible, arg); }
float CmdSDebug(const char*, const char* arg) { return SetFlagFromArg(SDebug, arg); }
float CmdProfile(const char*, const char* arg) { return SetFlagFromArg(ProfileSwitch, arg); }

float CmdPersonDebug(const char*, const char* arg) {
  if (ArgIsEmpty(arg)) {
    PersonDebug = 0;
    return 1.0f;
  }
  float v = std::strtof(arg, nullptr);
  PersonDebug = v != 0.0f;
  // Kept squared, unlike AiDebugDistance: "pdebug 20" stores 400.
  PersonDebugDistance = v * v;
  return 1.0f;
}

// "abreload WHAT": the entities read part of their descriptions again ("rpg").
float CmdAbReload(const char*, const char* arg) {
  if (ArgIsEmpty(arg)) return 0.0f;
  CallService(g_App.entity.reloadAbilities, std::string(arg));
  return 1.0f;
}

float CmdAiDistance(const char*, const char* arg) {
  if (ArgIsEmpty(arg)) return 0.0f;
  AiDebugDistance = std::strtof(arg, nullptr);
  return 1.0f;
}

}  // namespace

namespace {

// Takes the first free slot; with the table full the entry is dropped without a message. Duplicate
// names are not checked, and the search then finds the one in the lower slot.
void RegisterEntry(const char* name, uint8_t type, void* target, ConsoleCommandHandler handler) {
  for (int i = 0; i < CONSOLE_VAR_SLOTS; ++i) {
    ConsoleVarEntry& e = ConsoleVarTable[i];
    if (e.inUse) continue;
    e.inUse = 1;
    // Names longer than 63 characters are cut.
    std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
    e.type = type;
    e.target = target;
    e.handler = handler;
    ConsoleVarCount = i + 1;
    return;
  }
}

}  // namespace

// The type decides how many bytes are later copied from and to the target, so it must fit the
// variable; the overloads below pick it from the pointer.
void RegisterConsoleVar(const char* name, uint8_t type, void* target) {
  RegisterEntry(name, type, target, nullptr);
}

void RegisterConsoleVar(const char* name, int32_t* target) { RegisterConsoleVar(name, CVAR_INT32, target); }
void RegisterConsoleVar(const char* name, int16_t* target) { RegisterConsoleVar(name, CVAR_INT16, target); }
void RegisterConsoleVar(const char* name, uint8_t* target) { RegisterConsoleVar(name, CVAR_BYTE, target); }
void RegisterConsoleVar(const char* name, float* target) { RegisterConsoleVar(name, CVAR_FLOAT, target); }

// With no target, ExecuteConsoleLine skips both the reading and the writing and goes straight to
// the handler.
void RegisterConsoleCommand(const char* name, ConsoleCommandHandler handler) {
  RegisterEntry(name, 0, nullptr, handler);
}

// Adds to whatever the table holds, so a second call without ResetConsole in between takes a
// second set of slots.
void RegisterConsoleVars() {
  GameConfigData& c = GameConfig;
  RegisterConsoleVar("shadows", &c.shadows);
  RegisterConsoleVar("smooth_shadows", &c.smoothShadows);
  RegisterConsoleVar("addtool", &AddToolId);
  RegisterConsoleVar("bump", &c.bump);
  RegisterConsoleVar("bump_level", &c.bumpLevel);
  RegisterConsoleVar("wire", &WireframeMode);
  RegisterConsoleVar("objshadows", &c.objShadows);
  RegisterConsoleVar("selfshade", &c.selfShade);
  RegisterConsoleVar("occlude", &c.occlude);
  RegisterConsoleVar("parallax", &c.parallax);
  RegisterConsoleVar("deffered", &c.deffered);
  RegisterConsoleVar("dof", &c.dof);
  RegisterConsoleVar("slowmo", &SlowMo);
  RegisterConsoleVar("grass", &c.grass);
  RegisterConsoleVar("disablehero", &DisableHeroControls);
  RegisterConsoleVar("gui", &GuiEnabled);
  ConsoleTuningVars& t = g_ConsoleTuning;
  RegisterConsoleVar("obj_bump_dist", &t.objBumpDist);
  RegisterConsoleVar("scissor", &t.scissor);
  RegisterConsoleVar("relief", &t.relief);
  RegisterConsoleVar("relief2", &t.relief2);
  RegisterConsoleVar("hdr_offset_def", &t.hdrOffsetDef);
  RegisterConsoleVar("ssdbias", &t.ssdBias);
  RegisterConsoleVar("dbias", &t.dBias);
  RegisterConsoleVar("nearclip", &t.nearClip);
  RegisterConsoleVar("farclip", &t.farClip);
  RegisterConsoleVar("psmcashe", &t.psmCache);
  RegisterConsoleVar("sun_ssdbias", &t.sunSsdBias);
  RegisterConsoleVar("sun_dbias", &t.sunDBias);
  RegisterConsoleVar("disable_sun", &t.disableSun);
  RegisterConsoleVar("def_scissor", &t.defScissor);
  RegisterConsoleVar("def_stencil", &t.defStencil);
  RegisterConsoleVar("shade_type", &t.shadeType);
  RegisterConsoleVar("trimesh", &t.trimesh);
  RegisterConsoleVar("static", &t.staticShapes);
  RegisterConsoleVar("nakmodel", &t.nakModel);
  RegisterConsoleVar("ragdoll", &t.ragdoll);
  RegisterConsoleVar("contacts", &t.contacts);
  RegisterConsoleVar("enabled", &t.enabled);
  RegisterConsoleVar("persons", &t.persons);
  RegisterConsoleVar("mover", &t.mover);
  RegisterConsoleCommand("webdebug", CmdWebDebug);
  RegisterConsoleCommand("edebug", CmdEntityDebug);
  RegisterConsoleCommand("aidebug", CmdAiDebug);
  RegisterConsoleCommand("pdebug", CmdPersonDebug);
  RegisterConsoleCommand("aidistance", CmdAiDistance);
  RegisterConsoleCommand("tracedebug", CmdTraceDebug);
  RegisterConsoleCommand("unvisible", CmdUnvisible);
  RegisterConsoleCommand("abreload", CmdAbReload);
  RegisterConsoleCommand("sdebug", CmdSDebug);
  RegisterConsoleCommand("profile", CmdProfile);
  RegisterConsoleVar("speed", &GameSpeedPercent);
}

// Only the table and the rows are cleared; the variables the entries pointed to keep their values.
// Names have to be registered again afterwards.
void ResetConsole() {
  std::memset(ConsoleVarTable, 0, sizeof ConsoleVarTable);
  ConsoleVarCount = 0;
  std::memset(ConsoleLines, 0, sizeof ConsoleLines);
  ConsoleHistoryIndex = 0;
  ConsoleOpen = 0;
}

int32_t GetConsoleVarInt(const void* target, uint8_t type) {
  switch (type) {
    case CVAR_INT32: { int32_t v; std::memcpy(&v, target, 4); return v; }
    // Read without a sign: a stored -1 comes back as 65535.
    case CVAR_INT16: { uint16_t v; std::memcpy(&v, target, 2); return v; }
    case CVAR_BYTE: return *static_cast<const uint8_t*>(target);
    case CVAR_FLOAT: {
      float f;
      std::memcpy(&f, target, 4);
      // Goes through 64 bits and keeps the low 32: 3.9 gives 3, -2.5 gives -2.
      return static_cast<int32_t>(static_cast<uint32_t>(TruncateFloat(f)));
    }
    default: return 0;
  }
}

float GetConsoleVarFloat(const void* target, uint8_t type) {
  switch (type) {
    case CVAR_INT32: { uint32_t v; std::memcpy(&v, target, 4); return static_cast<float>(v); }
    case CVAR_INT16: { uint16_t v; std::memcpy(&v, target, 2); return static_cast<float>(v); }
    case CVAR_BYTE: return static_cast<float>(*static_cast<const uint8_t*>(target));
    case CVAR_FLOAT: { float f; std::memcpy(&f, target, 4); return f; }
    default: return 0.0f;
  }
}

// Narrow targets keep the low bits only: 300 written to a byte leaves 44.
void SetConsoleVarInt(void* target, uint8_t type, int32_t value) {
  switch (type) {
    case CVAR_INT32: std::memcpy(target, &value, 4); break;
    case CVAR_INT16: { uint16_t v = static_cast<uint16_t>(value); std::memcpy(target, &v, 2); break; }
    case CVAR_BYTE: *static_cast<uint8_t*>(target) = static_cast<uint8_t>(value); break;
    case CVAR_FLOAT: {
      float f = static_cast<float>(static_cast<uint32_t>(value));
      std::memcpy(target, &f, 4);
      break;
    }
    default: break;
  }
}

// Float targets take the bits unchanged; for the others the fraction is cut off first, so 2.7 is
// stored as 2.
void SetConsoleVarFloat(void* target, uint8_t type, float value) {
  if (type == CVAR_FLOAT) {
    std::memcpy(target, &value, 4);
    return;
  }
  SetConsoleVarInt(target, type, static_cast<int32_t>(static_cast<uint32_t>(TruncateFloat(value))));
}

void PushConsoleHistory() {
  // Runs from the last row upward, so each row is copied before it is overwritten; the oldest line
  // falls out.
  for (int i = CONSOLE_LINES - 1; i > 0; --i)
    std::memcpy(ConsoleLines[i], ConsoleLines[i - 1], CONSOLE_LINE_SIZE);
  std::memset(ConsoleLines[0], 0, CONSOLE_LINE_SIZE);
}

// Copies the row at ConsoleHistoryIndex into the input; choosing the row is left to the caller.
// Row 0 is the input itself, so an index out of range restarts at 1. An empty row also sets the
// index to 1 but leaves the input as it is.
void RecallConsoleHistory() {
  if (ConsoleHistoryIndex > CONSOLE_LINES - 1 || ConsoleHistoryIndex < 0) ConsoleHistoryIndex = 1;
  if (ConsoleLines[ConsoleHistoryIndex][0]) {
    std::memcpy(ConsoleLines[0], ConsoleLines[ConsoleHistoryIndex], CONSOLE_LINE_SIZE);
  } else {
    ConsoleHistoryIndex = 1;
  }
}

bool ExecuteConsoleLine() {
  // Row 1 holds the line only after PushConsoleHistory, which must therefore come before this
  // call.
  ParsedLine line = ParseLine(ConsoleLines[1]);
  ConsoleVarEntry* entry = nullptr;
  for (int i = 0; i < ConsoleVarCount; ++i) {
    ConsoleVarEntry& e = ConsoleVarTable[i];
    if (e.inUse && NameMatches(e.name, line.name)) {
      entry = &e;
      break;
    }
  }
  if (!entry) return false;

  // No value typed: a variable answers with its name and current value.
  if (line.value == -1) {
    if (entry->target) {
      if (entry->type == CVAR_FLOAT)
        std::snprintf(ConsoleLines[0], CONSOLE_LINE_SIZE, "%s %f", entry->name,
                      GetConsoleVarFloat(entry->target, entry->type));
      else
        std::snprintf(ConsoleLines[0], CONSOLE_LINE_SIZE, "%s %d", entry->name,
                      GetConsoleVarInt(entry->target, entry->type));
      // Moves the answer into the history and leaves row 0 empty for the next input.
      PushConsoleHistory();
    }
  } else if (entry->target) {
    if (entry->type == CVAR_FLOAT)
      SetConsoleVarFloat(entry->target, entry->type, line.fvalue);
    else
      SetConsoleVarInt(entry->target, entry->type, line.value);
    // Tested after every variable write, so an id already waiting is also started by setting some
    // other variable.
    if (AddToolId != 0) {
      CallService(g_App.tools.startToolEffect, AddToolId);
      AddToolId = 0;
    }
    // Worked out anew whichever variable was set: a GameSpeedPercent of 130 gives 1.3.
    SpeedFactor = static_cast<float>(static_cast<uint32_t>(GameSpeedPercent)) / 100.0f;
  }
  // Runs whether or not a number followed the name; the handler reads the word itself and its
  // result is not used.
  if (entry->handler) entry->handler(entry->name, line.arg);
  return true;
}

void ConsoleCharInput(unsigned char c) {
  if (!SlowMo) CallService(g_App.personsWorld.syncFreeCamera);
  char* input = ConsoleLines[0];
  size_t len = std::strlen(input);
  // 8 is Backspace and 13 is Enter; other codes are added to the input as they come.
  if (c == 8) {
    if (len) input[len - 1] = 0;
  } else if (c == 13) {
    if (!len) return;
    PushConsoleHistory();
    if (!ExecuteConsoleLine()) {
      // The typed line is already in row 1, so after the push the message stands in row 1 with the
      // line in row 2.
      std::snprintf(ConsoleLines[0], CONSOLE_LINE_SIZE, "%s", "Unknown command");
      PushConsoleHistory();
    }
  } else if (len < CONSOLE_INPUT_MAX) {
    // With the longest allowed input the closing zero lands at index CONSOLE_INPUT_MAX, so that
    // constant must stay below CONSOLE_LINE_SIZE. Characters beyond the limit are dropped.
    input[len] = static_cast<char>(c);
    input[len + 1] = 0;
  }
}
