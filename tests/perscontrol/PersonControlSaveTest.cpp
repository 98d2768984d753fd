// The ".pcsav" archive: every field comes back and a running state resumes; a
// damaged or refused file leaves the controllers as they were.
#include <cstring>
#include <sstream>

#include "PersonControllers/PersonControllerScripts.h"
#include "tests/perscontrol/PersonControlFixture.h"

namespace {

using PcsavTest = PersonControlTest;

std::string SaveBytes() {
  std::ostringstream out;
  PersonControllers()->Save(out);
  return out.str();
}

bool LoadBytes(const std::string& bytes) {
  std::istringstream in(bytes);
  return PersonControllers()->Load(in);
}

// Saves a controller in the middle of firing, loads the bytes into new controllers and runs the
// shot to its end. The second queued state waits behind it, so the queue dropping from 2 to 1
// marks that end.
TEST_F(PcsavTest, AnAttachedControllerWithAHalfFinishedShotRoundTripsAndResumes) {
  ASSERT_EQ(persCtrlFireToPerson2(1, 2, 3.0f, 0, 5, vector3(1, 2, 3)), 1);
  ASSERT_EQ(persCtrlSetVarGlobal(1, "after", 4.5f), 1);
  M(1).Execute(0.5f);
  M(1).Execute(0.5f);  // phase 2, 2.0 s left
  PersonController& c = *FindPersonController(1);
  // Non-zero values, so that a field the load drops would differ in the second save.
  c.attached = 1;
  c.attachedNak = 7;
  c.attachedShootDir = Vec3(0, 0, 1);
  c.fireAccuracy = 0.25f;
  c.damageMultiple = 3;
  c.grenadeTime = 1.5f;
  c.attachMatrix._42 = 9;
  c.attachLocalOffset = Vec3(1, 2, 3);
  c.attachActorRotation[2] = 0.5f;
  c.attachPersonRotation[1] = 0.25f;
  c.attachPitch = 0.1f, c.attachYaw = 0.2f, c.attachRoll = 0.3f;
  c.reserved[3] = 8;
  M(1).reserved = 11;
  M(1).stopRequest = 1;
  const std::string bytes = SaveBytes();

  // Fresh controllers, then the file.
  CallService(g_App.personControl.releasePersonControllers, g_Game.personControllers);
  g_Game.personControllers = CallService(g_App.personControl.createPersonControllers);
  ASSERT_TRUE(LoadBytes(bytes));
  EXPECT_EQ(SaveBytes(), bytes);  // every saved field came back
  const PersonController& d = *FindPersonController(1);
  // Two equal saves cannot show a field that Save itself leaves out, so some are also compared
  // with the values set above.
  EXPECT_EQ(d.attached, 1);
  EXPECT_EQ(d.attachedNak, 7);
  EXPECT_EQ(d.fireAccuracy, 0.25f);
  EXPECT_EQ(d.attachMatrix._42, 9);
  EXPECT_EQ(d.attachRoll, 0.3f);
  ASSERT_EQ(M(1).Size(), 2u);
  EXPECT_EQ(M(1).CurrentState().kind, FIRE_TO);
  EXPECT_EQ(M(1).CurrentState().p[1].b, 2);
  EXPECT_FLOAT_EQ(M(1).CurrentState().p[3].f, 2.0f);
  EXPECT_EQ(M(1).states[1].name, "after");
  // It goes on where it stopped: 2.0 s of firing, then the 2 s hold.
  M(1).stopRequest = 0;
  // At 0.5 s a step, the firing and the hold take 4 steps each; the expected 10 leaves two beyond
  // them. The limit of 40 ends the loop if the shot never finishes.
  int frames = 0;
  while (M(1).Size() == 2 && frames < 40) M(1).Execute(0.5f), ++frames;
  EXPECT_EQ(frames, 10);
}

TEST_F(PcsavTest, DamagedOrRefusedFilesLeaveTheControllersAsTheyWere) {
  StateMachineState marked;
  marked.kind = 0x13572468;
  M(0).AddState(marked);
  const std::string good = SaveBytes();
  // Queued after the good bytes were taken, so no file holds it: a load that replaced the
  // controllers would lose it and fail the size check.
  ASSERT_EQ(persCtrlWaitAny(2), 1);

  std::string slots33 = good;
  // The marked kind, lowest byte first, as the archive stores it.
  const char mark[4] = {0x68, 0x24, 0x57, 0x13};
  const size_t at = slots33.find(std::string(mark, 4));
  ASSERT_NE(at, std::string::npos);
  // The slot count follows the 4-byte kind. This stops the test if the layout moves, before some
  // other byte is altered.
  ASSERT_EQ(slots33[at + 4], 32);
  slots33[at + 4] = 33;
  struct Case {
    const char* what;
    std::string bytes;
    const char* logged;
  };
  const Case cases[] = {
      {"33 parameter slots", slots33, "33 parameter slots"},
      {"cut short", good.substr(0, good.size() / 2), "damaged"},
      {"empty", std::string(), "damaged"},
      {"not an archive", std::string(200, 'x'), "damaged"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(LoadBytes(c.bytes)) << c.what;
    EXPECT_EQ(M(2).Size(), 1u) << c.what;  // the fresh controllers stay
    EXPECT_NE(Log().find(c.logged), std::string::npos) << c.what;
  }
}

}  // namespace
