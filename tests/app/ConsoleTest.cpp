/*
 * Drives the console through its character input and checks what the lines, variables and
 * callbacks hold afterwards. The fixture empties the console before each test, sets starting
 * values, then registers its own variables and command ahead of the built-in ones. ConsoleLines
 * entry 0 is the line being typed and entry 1 the newest history line. An answer is pushed after
 * the typed text, so the answer lands in entry 1 and the text in entry 2. Two tests call the
 * conversion and registration functions directly instead of typing.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "App/Config.h"
#include "Misc/Console.h"
#include "Misc/Services.h"
#include "tests/ScopedServices.h"

namespace {

// Variables of other parts of the game, standing in for them in these tests.
float Fov;
int32_t Lod;
float TestSlowMoMult;
int16_t Short;
std::string LastArg;
int StartedTool;

float RecordArg(const char*, const char* arg) {
  // Copied into a string, so the tests can compare it after the console's call has returned.
  LastArg = arg;
  return 1.0f;
}
int StartTool(int id) {
  StartedTool = id;
  return 0;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    GameConfig = GameConfigData{};
    Fov = 70.0f;
    Lod = 1;
    TestSlowMoMult = 0.1f;
    Short = -1;
    GameSpeedPercent = 100;
    // Differs from 100 / 100, so a test can tell a recomputed factor from an untouched one.
    SpeedFactor = 1.3f;
    AddToolId = 0;
    SlowMo = 0;
    PersonDebug = 0;
    PersonDebugDistance = FLT_MAX;
    // Not empty, so a command called with an empty argument can be told from one that was not
    // called.
    LastArg = "unset";
    StartedTool = 0;
    tools_->startToolEffect = StartTool;
    // Order matters: the registration test expects "fov" in slot 0 and "speed", from
    // RegisterConsoleVars, in the last used slot.
    RegisterConsoleVar("fov", &Fov);
    RegisterConsoleVar("lod", &Lod);
    RegisterConsoleVar("slowmomult", &TestSlowMoMult);
    RegisterConsoleVar("short", &Short);
    RegisterConsoleCommand("echo", RecordArg);
    RegisterConsoleVars();
  }
  ScopedServiceGroup<ToolServices> tools_{g_App.tools};

  static void Type(const std::string& text) {
    for (char c : text) ConsoleCharInput(static_cast<unsigned char>(c));
    ConsoleCharInput(13);
  }
  static std::string Line(int i) { return ConsoleLines[i]; }
};

}  // namespace

TEST_F(ConsoleTest, TypedLinesGiveTheirAnswersInTheHistory) {
  const std::string longLine(250, 'x');
  const struct {
    std::string typed;
    std::string line1, line2;  // history after the line is entered
  } kCases[] = {
      {"FOV", "fov 70.000000", "FOV"},          // names match in any case
      {"fov", "fov 70.000000", "fov"},
      {"fo", "Unknown command", "fo"},          // a shorter name is another name
      {"lod 2.7", "lod 2.7", "Unknown command"},  // stored, nothing printed
      {"lod", "lod 2", "lod"},                  // an integer variable keeps the integer part
      {"slowmomult", "slowmomult 0.100000", "slowmomult"},
      {"speed 50", "speed 50", "slowmomult 0.100000"},
      {"fov 60.5", "fov 60.5", "speed 50"},
      {"fov -1", "fov 60.500000", "fov -1"},    // -1 cannot be stored: it queries
      {"fov abc", "fov 60.500000", "fov abc"},
      {"xyzzy", "Unknown command", "xyzzy"},
      {"   ", "Unknown command", "   "},
      {longLine + "yyyy", "Unknown command", longLine},  // the input stops at 250
      {"short", "short 65535", "short"},  // a 16-bit -1 reads back unsigned
  };
  // The rows share one console and depend on their order: a line that stores a value prints
  // nothing, so its line2 is the previous row's line1.
  for (const auto& c : kCases) {
    Type(c.typed);
    EXPECT_EQ(Line(0), "") << c.typed;
    EXPECT_EQ(Line(1), c.line1) << c.typed;
    EXPECT_EQ(Line(2), c.line2) << c.typed;
  }
  // The queries "fov -1" and "fov abc" left 60.5 in place, and speed 50 gives a factor of 50 /
  // 100.
  EXPECT_EQ(Lod, 2);
  EXPECT_FLOAT_EQ(Fov, 60.5f);
  EXPECT_EQ(GameSpeedPercent, 50);
  EXPECT_FLOAT_EQ(SpeedFactor, 0.5f);
}

TEST_F(ConsoleTest, SettingAnyVariableAppliesSpeedAndStartsTheAddedTool) {
  Type("lod 0");
  EXPECT_EQ(Lod, 0);
  EXPECT_FLOAT_EQ(SpeedFactor, 1.0f);  // 100 / 100, from the load-time 1.3
  Type("speed 50");
  Type("fov 90");
  EXPECT_FLOAT_EQ(SpeedFactor, 0.5f);
  // AddToolId is back at 0 once the tool has started, so the next assignment has no tool left to
  // start.
  Type("addtool 12");
  EXPECT_EQ(StartedTool, 12);
  EXPECT_EQ(AddToolId, 0);
  Type("slowmomult 0.5");
  EXPECT_FLOAT_EQ(TestSlowMoMult, 0.5f);
  // 300 - 256 = 44.
  Type("dof 300");  // stored truncated to the byte
  EXPECT_EQ(GameConfig.dof, 44);
  Type("Deffered 1");
  EXPECT_EQ(GameConfig.deffered, 1);
}

TEST_F(ConsoleTest, CommandsGetTheSecondWordBoundedToItsBuffer) {
  Type("echo hello world");
  EXPECT_EQ(LastArg, "hello");
  // A missing second word arrives as an empty string, not as the previous "hello".
  Type("echo");
  EXPECT_EQ(LastArg, "");
  Type("echo " + std::string(200, 'a'));
  EXPECT_EQ(LastArg, std::string(63, 'a'));
  Type(std::string(240, 'n') + " 5");  // a first word longer than its buffer
  EXPECT_EQ(Line(1), "Unknown command");
}

TEST_F(ConsoleTest, DebugCommandsSetTheirFlags) {
  // The distance is kept squared: 100 * 100 = 10000. Without a number the flag goes off and the
  // distance stays.
  Type("pdebug 100");
  EXPECT_EQ(PersonDebug, 1);
  EXPECT_FLOAT_EQ(PersonDebugDistance, 10000.0f);
  Type("pdebug");
  EXPECT_EQ(PersonDebug, 0);
  EXPECT_FLOAT_EQ(PersonDebugDistance, 10000.0f);
  Type("webdebug 1");
  EXPECT_EQ(WebDebug, 1);
  Type("webdebug");
  EXPECT_EQ(WebDebug, 0);
  Type("aidistance 250.5");
  EXPECT_FLOAT_EQ(AiDebugDistance, 250.5f);
  Type("aidistance");
  EXPECT_FLOAT_EQ(AiDebugDistance, 250.5f);
  // The switch holds 0 or 1, not the number typed.
  Type("profile 3");
  EXPECT_EQ(ProfileSwitch, 1);
  Type("profile 0");
  EXPECT_EQ(ProfileSwitch, 0);
}

TEST_F(ConsoleTest, HistoryKeepsSevenLinesAndUpRecallsThem) {
  Type("lod 3");
  Type("lod 4");
  ConsoleHistoryIndex = 0;
  ++ConsoleHistoryIndex;
  RecallConsoleHistory();
  EXPECT_EQ(Line(0), "lod 4");
  ++ConsoleHistoryIndex;
  RecallConsoleHistory();
  EXPECT_EQ(Line(0), "lod 3");
  ++ConsoleHistoryIndex;
  RecallConsoleHistory();  // line 3 is empty: nothing copied, back to line 1
  EXPECT_EQ(Line(0), "lod 3");
  EXPECT_EQ(ConsoleHistoryIndex, 1);

  // The recall left "lod 3" in the input line; it is emptied before more lines are typed.
  ConsoleLines[0][0] = 0;
  for (int i = 1; i <= 8; ++i) Type("lod " + std::to_string(i));
  EXPECT_EQ(Line(1), "lod 8");
  EXPECT_EQ(Line(7), "lod 2");  // "lod 1" has left the history

  Type("ab");
  ConsoleCharInput('c');
  ConsoleCharInput(8);
  ConsoleCharInput('d');
  EXPECT_EQ(Line(0), "d");
  ConsoleCharInput(8);
  ConsoleCharInput(8);  // nothing left to delete
  ConsoleCharInput(13);  // an empty line does nothing
  EXPECT_EQ(Line(1), "Unknown command");
  EXPECT_EQ(Line(2), "ab");
}

TEST_F(ConsoleTest, ValuesConvertByTheVariablesType) {
  int32_t i32 = -1;
  int16_t i16 = -1;
  uint8_t u8 = 200;
  float f = -2.9f;
  EXPECT_EQ(GetConsoleVarInt(&i16, CVAR_INT16), 65535);
  EXPECT_EQ(GetConsoleVarInt(&f, CVAR_FLOAT), -2);
  // The -1 is read as unsigned 4294967295, which a float rounds to 4294967296.
  EXPECT_FLOAT_EQ(GetConsoleVarFloat(&i32, CVAR_INT32), 4294967296.0f);
  EXPECT_FLOAT_EQ(GetConsoleVarFloat(&u8, CVAR_BYTE), 200.0f);
  SetConsoleVarInt(&u8, CVAR_BYTE, 0x1234);
  EXPECT_EQ(u8, 0x34);
  // 70000 - 65536 = 4464.
  SetConsoleVarInt(&i16, CVAR_INT16, 70000);
  EXPECT_EQ(i16, int16_t(70000 - 65536));
  SetConsoleVarInt(&f, CVAR_FLOAT, -1);
  EXPECT_FLOAT_EQ(f, 4294967296.0f);
  SetConsoleVarFloat(&i32, CVAR_INT32, -7.9f);
  EXPECT_EQ(i32, -7);
  SetConsoleVarFloat(&i32, CVAR_INT32, 1e30f);  // far out of range: no undefined conversion
  SetConsoleVarFloat(&f, CVAR_FLOAT, 1.25f);
  EXPECT_FLOAT_EQ(f, 1.25f);
}

TEST_F(ConsoleTest, RegistrationFillsTheTableInOrderUntilItIsFull) {
  const int before = ConsoleVarCount;
  EXPECT_STREQ(ConsoleVarTable[0].name, "fov");
  EXPECT_STREQ(ConsoleVarTable[before - 1].name, "speed");
  // Static because the table still holds its address after the test body ends.
  static int32_t spare;
  for (int i = 0; i < CONSOLE_VAR_SLOTS + 10; ++i)
    RegisterConsoleVar(("v" + std::to_string(i)).c_str(), &spare);
  EXPECT_EQ(ConsoleVarCount, CONSOLE_VAR_SLOTS);
  // Slot before + i takes "v" + i, so the last slot holds i = CONSOLE_VAR_SLOTS - 1 - before; the
  // later names are dropped.
  EXPECT_STREQ(ConsoleVarTable[CONSOLE_VAR_SLOTS - 1].name,
               ("v" + std::to_string(CONSOLE_VAR_SLOTS - 1 - before)).c_str());
  // The full table would refuse another name, so it is emptied first and the long name lands in
  // slot 0.
  ResetConsole();
  RegisterConsoleVar(std::string(80, 'z').c_str(), &spare);  // cut to 63 characters
  EXPECT_EQ(std::strlen(ConsoleVarTable[0].name), 63u);
}
