// Networked players and pick-ups over sessions that bind no socket: the
// players' entities are real entities with role-playing values; the hero is
// the server's own player.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <deque>
#include <limits>
#include <set>

#include "Combat/BulletHits.h"
#include "Combat/Bullets.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RagdollAb.h"
#include "Entity/MPBehavior.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/DeathBehaviors.h"
#include "Hero/Abilities.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "persons/HeldWeaponPlacement.h"
#include "persons/PersonHighlight.h"
#include "persons/Persons.h"
#include "tools/Ammo.h"
#include "tools/ToolEffects.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroActionBlock.h"
#include "Misc/Services.h"
#include "load3d/ZonePortals.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"
#include "tests/network/FakeSession.h"
#include "tests/TextCount.h"
#include "tools/PlacedTools.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

namespace {

using namespace mptest;

// A server whose hero and network persons are the test's entities.
class WorldSession : public FakeSession {
 public:
  CEntity* hero = nullptr;
  std::deque<CEntity*> persons;
  Vec3 heroAt{10, 20, 30};
  // Remote players' shots launched here: the message and the shooter's person.
  std::vector<std::pair<MsgCreateProjectile, int32_t>> launched;

 protected:
  int32_t LaunchNetworkShot(const MsgCreateProjectile& msg, int32_t person) override {
    launched.emplace_back(msg, person);
    return -1;
  }
  CEntity* HeroEntity() const override { return hero; }
  Vec3 HeroPosition() const override { return heroAt; }
  CEntity* CreateNetworkPerson(const std::string&, const Vec3&, float) override {
    if (persons.empty()) return nullptr;
    CEntity* e = persons.front();
    persons.pop_front();
    return e;
  }
};

constexpr int32_t HEALTH = 301, ARMOUR = 302, MANA = 205;

ToolDesc& AddTool(int32_t id) {
  if (ToolRecords.empty()) ToolRecords.emplace_back();
  ToolDesc d;
  d.toolId = id;
  d.loaded = true;
  ToolRecords.push_back(d);
  ToolIndex[size_t(id)] = int32_t(ToolRecords.size() - 1);
  return ToolRecords.back();
}

// The hero's rifle slot as the slot persons' loader fills it: tool 9907,
// weapon number 7 (the tool id less 9900), nothing available yet.
WeaponSlot RifleSlot() {
  WeaponSlot slot;
  slot.toolId = 9907;
  slot.weaponNumber = 7;
  return slot;
}

class PlayerTest : public entitytest::EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    WriteSessionFolder();
    GameConfig = GameConfigData();
    g_MPLobbySettings = MPLobbySettings();
    g_MPLobbySettings.mapName = "levels/mplayer/arena_dm.txt";
    g_ZonePortals.clear();
    g_PlacedTools.tools.clear();
    const std::string xml = "<entity group=\"0\"><RpgAb HP=\"100\" maxHP=\"100\" Armor=\"50\" maxArmor=\"100\"/></entity>";
    TestDir::Write("persons/mhero.xml", xml);
    TestDir::Write("persons/s1.xml", xml);
    TestDir::Write("persons/s2.xml", xml);
    const int32_t hero = Add(entitytest::MakePerson("persons/hero.per", 0));
    const int32_t p1 = Add(entitytest::MakePerson("persons/s1.per", 10));
    const int32_t p2 = Add(entitytest::MakePerson("persons/s2.per", 10));
    GameMode = 2;
    Make(hero);
    s.hero = manager_->GetPlayer();
    s.persons = {manager_->GetEntity(p1), manager_->GetEntity(p2)};
    g_Game.multiplayer = &s;
    StartServer(s);
    for (const SystemAddress& who : {a, b}) s.Rak()->SimulateConnectionEvent(who, ID_NEW_INCOMING_CONNECTION);
    Receive(s, a, JoinRequest("Ann"));
    Receive(s, b, JoinRequest("Bob"));
    s.Update(1.0f / 30);
    own = s.GetLocalEntity();
    ann = s.GetObjectsManager()->FindBySystemAddress(a);
    bob = s.GetObjectsManager()->FindBySystemAddress(b);
    ASSERT_TRUE(own && ann && bob) << bool(own) << bool(ann) << bool(bob) << " " << s.GetEntityCount();
    ASSERT_TRUE(own->entity && ann->entity && bob->entity) << own->entity << " " << ann->entity << " " << bob->entity;
    for (CMPEntity* p : {own, ann, bob}) p->DoRespawn(Vec3(0, 0, 0));
  }
  void TearDown() override {
    g_Game.multiplayer = nullptr;
    // The registry's remote players would free the test's persons.
    if (s.GetObjectsManager()) s.GetObjectsManager()->ForgetWorld();
    EntityTest::TearDown();
  }
  static float HP(const CMPEntity* p) { return p->Rpg()->Param(RPG_HP).GetFloat(); }
  template <class Target, class Args>
  void Call(const SystemAddress& from, const char* name, const Target* target, const Args& args) {
    BitStream out;
    args.Write(out);
    ReceiveCall(s, from, name, target->GetNetworkID(), out);
    s.Update(1.0f / 30);
  }
  static RpcDamageArgs Hit(float hp, const CMPEntity* attacker) {
    RpcDamageArgs d;
    d.hp = hp;
    d.attacker = attacker->GetNetworkID();
    return d;
  }
  WorldSession s;
  const SystemAddress a = Address("10.0.0.2:6001"), b = Address("10.0.0.3:6001");
  CMPEntity *own = nullptr, *ann = nullptr, *bob = nullptr;
};

// Calls a client has no right to make are dropped, logged and change nothing.
TEST_F(PlayerTest, ForgedCallsAreDroppedAndChangeNothing) {
  RpcDieArgs die;
  die.killer = ann->GetNetworkID();
  RpcToolEatedArgs eaten;
  eaten.hp = 1e30f;
  RpcMoveArgs nan;
  nan.position.x = std::numeric_limits<float>::quiet_NaN();
  RpcRespawnArgs respawn;
  respawn.position = Vec3(500, 0, 500);
  RpcChangeWeaponArgs weapon;
  weapon.weaponName = "bazooka";
  weapon.toolNumber = 1;
  RpcActionArgs state;
  state.lifeState = 7;
  const Vec3 annAt = ann->position;
  struct Case {
    const char* what;
    std::function<void()> send;
  } cases[] = {
      {"Die for another player", [&] { Call(a, "CMPEntity_Die", bob, die); }},
      {"ToolEated HP 1e30", [&] { Call(a, "CMPEntity_ToolEated", ann, eaten); }},
      {"Move with NaN", [&] { Call(a, "CMPEntity_Move", ann, nan); }},
      {"Respawn from a client", [&] { Call(a, "CMPEntity_Respawn", ann, respawn); }},
      {"Damage +10 HP", [&] { Call(a, "CMPEntity_Damage", own, Hit(10, ann)); }},
      {"Damage with another attacker", [&] { Call(a, "CMPEntity_Damage", own, Hit(-10, bob)); }},
      {"an unknown weapon", [&] { Call(a, "CMPEntity_ChangeWeapon", ann, weapon); }},
      {"no such life state", [&] { Call(a, "CMPEntity_Action", ann, state); }},
      {"cut damage", [&] {
         BitStream out;
         out.Write(uint16_t(3));
         ReceiveCall(s, a, "CMPEntity_Damage", own->GetNetworkID(), out);
         s.Update(1.0f / 30);
       }},
  };
  // Each refusal is counted; a kind of call is logged once per sender.
  std::set<std::string> kinds;
  for (const Case& c : cases) {
    const int32_t refused = s.RefusedCount();
    const size_t logged = Occurrences(entitytest::LogText(), "Dropped remote call");
    const size_t relayed = s.sent.size();
    c.send();
    EXPECT_EQ(s.RefusedCount(), refused + 1) << c.what;
    const std::string log = entitytest::LogText();
    const size_t row = log.rfind("Dropped remote call ");
    const std::string kind = row == std::string::npos ? "" : log.substr(row, log.find(' ', row + 20) - row);
    const bool first = kinds.insert(kind).second;
    EXPECT_EQ(Occurrences(log, "Dropped remote call"), logged + (first ? 1 : 0)) << c.what;
    for (size_t i = relayed; i < s.sent.size(); ++i)
      EXPECT_TRUE(s.sent[i].call.empty() || s.sent[i].call == "CMPEntity_Move" || s.sent[i].call == "CMPEntity_Action")
          << c.what << ": " << s.sent[i].call;
  }
  EXPECT_TRUE(bob->IsAlive());
  EXPECT_TRUE(ann->IsAlive());
  EXPECT_EQ(HP(ann), 100);
  EXPECT_EQ(HP(own), 100);
  EXPECT_EQ(ann->position.x, annAt.x);
  EXPECT_EQ(ann->weaponNetworkName, "rifle");
}

TEST_F(PlayerTest, DeathsAndFragsFollowTheDamageTheServerSaw) {
  // Ann shoots the server's player to death: no relay (the victim is here).
  Call(a, "CMPEntity_Damage", own, Hit(-60, ann));
  EXPECT_EQ(HP(own), 40);
  Call(a, "CMPEntity_Damage", own, Hit(-60, ann));
  EXPECT_EQ(own->GetLifeState(), CMPEntity::DEAD);
  EXPECT_EQ(s.GetState(), CMultyplayer::DEAD_COUNTDOWN);
  EXPECT_TRUE(s.Calls("CMPEntity_Damage").empty());
  ASSERT_EQ(s.Calls("CMPEntity_Die").size(), 1u);
  EXPECT_EQ(ann->frags, 1);
  EXPECT_EQ(own->deaths, 1);
  // More damage to the dead changes nothing (HP stopped at 0).
  Call(a, "CMPEntity_Damage", own, Hit(-60, ann));
  EXPECT_EQ(HP(own), 0);
  EXPECT_EQ(s.Calls("CMPEntity_Die").size(), 1u);

  // Ann hurts Bob: relayed to Bob's machine; Bob's death brings Ann a frag,
  // and a second death before his respawn is ignored.
  Call(a, "CMPEntity_Damage", bob, Hit(-5, ann));
  EXPECT_EQ(s.Calls("CMPEntity_Damage").size(), 1u);
  RpcDieArgs die;
  die.killer = ann->GetNetworkID();
  Call(b, "CMPEntity_Die", bob, die);
  EXPECT_EQ(bob->GetLifeState(), CMPEntity::DEAD);
  EXPECT_EQ(bob->deaths, 1);
  EXPECT_EQ(ann->frags, 2);
  Call(b, "CMPEntity_Die", bob, die);
  EXPECT_EQ(bob->deaths, 1);
  EXPECT_EQ(ann->frags, 2);

  // A killer the server saw no damage from gets no frag; killing oneself is a
  // death without a frag.
  die.killer = bob->GetNetworkID();
  Call(a, "CMPEntity_Die", ann, die);
  EXPECT_EQ(ann->deaths, 1);
  EXPECT_EQ(bob->frags, 0);
  ann->DoRespawn(Vec3(0, 0, 0));
  die.killer = ann->GetNetworkID();
  Call(a, "CMPEntity_Die", ann, die);
  EXPECT_EQ(ann->deaths, 2);
  EXPECT_EQ(ann->frags, 2);
  own->DoRespawn(Vec3(0, 0, 0));
  EXPECT_EQ(HP(own), 100);
  own->SendDamage(0, -500, 0);
  EXPECT_EQ(own->deaths, 2);
  EXPECT_EQ(own->frags, 0);
}

// Action flags: one-shot flags are OR-ed in and go out in exactly one Action
// of the server; the report's action code follows the flags' priority.
TEST_F(PlayerTest, ActionFlagsAndCodes) {
  CMPEntity p(nullptr, nullptr, "k", "f");
  RpcActionArgs none, all;
  for (auto& f : all.flags) f = 1;
  for (auto& f : p.actionFlags) f = 1;
  p.ReadAction(none);
  EXPECT_EQ(std::vector<int>(p.actionFlags, p.actionFlags + 8), (std::vector<int>{1, 1, 1, 0, 1, 0, 0, 1}));
  for (auto& f : p.actionFlags) f = 0;
  p.ReadAction(all);
  EXPECT_EQ(std::vector<int>(p.actionFlags, p.actionFlags + 8), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));

  struct Code {
    std::vector<int> flags;  // raised flags, 1 to 8
    int32_t code;
    bool consumed;
  } codes[] = {{{1, 2, 4, 5, 6}, 6, false}, {{1, 5, 6}, 8, false}, {{1, 6, 7}, 7, true}, {{1, 7}, 9, true},
               {{1, 2}, 1, false},          {{2, 8}, 2, false},    {{3, 8}, 0, false}};
  for (const Code& c : codes) {
    for (auto& f : p.actionFlags) f = 0;
    for (int f : c.flags) p.actionFlags[f - 1] = 1;
    EXPECT_EQ(p.TakeActionCode(), c.code) << c.code;
    if (c.code == 7) EXPECT_EQ(p.actionFlags[5], 0);
    if (c.code == 9) EXPECT_EQ(p.actionFlags[6], 0);
  }

  RpcActionArgs shot;
  shot.flags[0] = 1;
  shot.lifeState = CMPEntity::ALIVE;
  const size_t before = s.sent.size();
  Call(a, "CMPEntity_Action", ann, shot);
  s.Update(1.0f / 30);
  std::vector<int> flag1;
  for (size_t i = before; i < s.sent.size(); ++i) {
    const Sent& m = s.sent[i];
    if (m.call != "CMPEntity_Action" || m.target != ann->GetNetworkID()) continue;
    BitStream in(m.bytes.data(), unsigned(m.bytes.size()), false);
    RpcActionArgs got;
    ASSERT_TRUE(got.Read(in));
    flag1.push_back(got.flags[0]);
  }
  EXPECT_EQ(flag1, (std::vector<int>{1, 0}));
}

// The local player's side follows it to the hero's entity, whatever group the
// hero's description gave (else its shots pass through players of that group).
TEST_F(PlayerTest, TheHeroTakesTheLocalPlayersGroup) {
  own->group = 7;
  s.Update(1.0f / 30);
  EXPECT_EQ(s.hero->hostilityGroup, 7);
  EXPECT_NE(ann->entity->hostilityGroup, bob->entity->hostilityGroup);
}

// The server's own player: a shot (its magazine went down) goes out as flag 1
// in one Action; a reload (magazine up, reserve down) as flag 2.
TEST_F(PlayerTest, TheLocalPlayersShotsAndReloadsGoOutOnce) {
  ScopedServiceGroup<NetworkServices> network(g_App.network);
  WireMultiplayerServices();
  const size_t group = size_t(g_WeaponSlots.currentGroup), entry = size_t(g_WeaponSlots.currentEntry);
  WeaponSlot& slot = g_WeaponSlots.current.slots[group][entry];
  // The slot's weapon person holds a rifle of 30 rounds.
  constexpr int32_t RIFLE = 9950;
  AddTool(RIFLE).setI32(tool::MagazineSize, 30);
  const int32_t savedPerson = g_WeaponSlots.current.persons[group][entry];
  constexpr int32_t WEAPON_PERSON = PERSON_TABLE_SIZE - 1;
  ASSERT_EQ(GetPerson(WEAPON_PERSON), nullptr);
  g_Persons.persons[WEAPON_PERSON] = std::make_unique<Person>();
  g_Persons.persons[WEAPON_PERSON]->handSlots[2][0] = RIFLE;
  g_WeaponSlots.current.persons[group][entry] = WEAPON_PERSON;
  slot.primaryMagazine = 30;
  slot.primaryReserve = 60;
  auto lastAction = [&] {
    RpcActionArgs got;
    for (const Sent& m : s.sent)
      if (m.call == "CMPEntity_Action" && m.target == own->GetNetworkID()) {
        BitStream in(m.bytes.data(), unsigned(m.bytes.size()), false);
        got = RpcActionArgs();
        got.Read(in);
      }
    return got;
  };
  s.Update(1.0f / 30);
  slot.primaryMagazine = 29;
  s.Update(1.0f / 30);
  EXPECT_EQ(lastAction().flags[0], 1);
  s.Update(1.0f / 30);
  EXPECT_EQ(lastAction().flags[0], 0);
  // The hero's reload: the magazine is filled from the reserve.
  slot.primaryMagazine = 0;
  ReloadHeroWeapon(false);
  EXPECT_EQ(slot.primaryMagazine, 30);
  s.Update(1.0f / 30);
  EXPECT_EQ(lastAction().flags[1], 1);
  EXPECT_EQ(lastAction().flags[0], 0);
  s.Update(1.0f / 30);
  EXPECT_EQ(lastAction().flags[1], 0);
  g_WeaponSlots.current.persons[group][entry] = savedPerson;
  g_Persons.persons[WEAPON_PERSON].reset();
}

// The damage brains' entries reach the hurt person's player: the local player
// is the attacker; choking marks the local player as the one choking.
TEST_F(PlayerTest, DamageBrainEntriesReachThePlayer) {
  ScopedServiceGroup<NetworkServices> network(g_App.network);
  WireMultiplayerServices();
  const int32_t annPerson = ann->entity->GetPersIndex();
  CallService(g_App.network.mpSendDamage, annPerson, 0.0f, -10.0f, 0.0f);
  ASSERT_EQ(s.Calls("CMPEntity_Damage").size(), 1u);
  EXPECT_EQ(s.Calls("CMPEntity_Damage")[0]->target, ann->GetNetworkID());
  BitStream in(s.Calls("CMPEntity_Damage")[0]->bytes.data(), unsigned(s.Calls("CMPEntity_Damage")[0]->bytes.size()),
               false);
  RpcDamageArgs sent;
  ASSERT_TRUE(sent.Read(in));
  EXPECT_EQ(sent.hp, -10);
  EXPECT_EQ(sent.attacker, own->GetNetworkID());
  EXPECT_EQ(HP(ann), 90);
  EXPECT_EQ(ann->lastAttacker, own->GetNetworkID());
  CallService(g_App.network.mpSendKineticDamage, annPerson, D3DXVECTOR3(0, 0, 3));
  EXPECT_EQ(s.Calls("CMPEntity_KineticDamage").size(), 1u);
  CallService(g_App.network.mpAsphyxiate, annPerson, true);
  EXPECT_EQ(s.Calls("CMPEntity_AsphyxiateEvent").size(), 1u);
  EXPECT_FALSE(own->CanMove());
  EXPECT_TRUE(CallService(g_App.network.mpWeaponChoiceBlocked));
  CallService(g_App.network.mpAsphyxiate, annPerson, false);
  EXPECT_EQ(s.Calls("CMPEntity_AsphyxiateCancelEvent").size(), 1u);
  EXPECT_TRUE(own->CanMove());
  EXPECT_FALSE(CallService(g_App.network.mpWeaponChoiceBlocked));
  // A person that is no player sends nothing.
  CallService(g_App.network.mpSendDamage, 999, 0.0f, -10.0f, 0.0f);
  EXPECT_EQ(s.Calls("CMPEntity_Damage").size(), 1u);
}

TEST_F(PlayerTest, PickUpsTakenAndBroughtBack) {
  AddTool(HEALTH).setI32(tool::HealthBonus, 25);
  AddTool(ARMOUR).setI32(tool::ArmourBonus, 30);
  AddTool(MANA).pickupSound = 12345;  // no such sound: counted, nothing played
  std::vector<int> emitter;
  ScopedService flag(g_App.effects.scriptEmitterFlag, [&](const std::string&, int field, int value) {
    if (field == 0) emitter.push_back(value);
    return value;
  });
  auto place = [&](int32_t kind, int32_t id, float x) {
    D3DXMATRIX w;
    D3DXMatrixIdentity(&w);
    w._41 = x, w._42 = 20, w._43 = 30;
    CMPTool* t = MakeMPTool(s.GetObjectsManager(), kind, NetToolState{});
    t->toolId = id;
    t->world = w;
    t->respawnTime = 10;
    t->hasDefinition = LoadTool(id, 0) > 0;
    t->SetNetworkIDManager(&s.GetNetworkIDManager());
    s.GetObjectsManager()->AddTool(t);
    return t;
  };
  const size_t level = s.GetObjectsManager()->Tools().size();
  CMPTool* far = place(MP_TOOL_HEALTH, HEALTH, 110.0f);  // exactly 100 away
  CMPTool* health = place(MP_TOOL_HEALTH, HEALTH, 50.0f);
  CMPTool* armour = place(MP_TOOL_ARMOR, ARMOUR, 60.0f);
  CMPTool* mana = place(MP_TOOL_MANA, MANA, 70.0f);
  ASSERT_EQ(s.GetObjectsManager()->Tools().size(), level + 4);

  // Full health refuses the health pack; armour 50 of 100 takes the armour.
  own->Rpg()->SetParamFloat(RPG_ARMOR, 50);
  s.Update(1.0f / 30);
  EXPECT_FALSE(health->taken);
  EXPECT_TRUE(armour->taken);
  EXPECT_EQ(own->Rpg()->Param(RPG_ARMOR).GetFloat(), 80);
  EXPECT_FALSE(mana->taken) << "no mutant ability set";
  own->Rpg()->SetParamFloat(RPG_HP, 50);
  s.Update(1.0f / 30);
  EXPECT_TRUE(health->taken);
  EXPECT_FALSE(far->taken);
  EXPECT_EQ(HP(own), 75);
  EXPECT_EQ(s.Calls("CMPTool_ChangeState").size(), 2u);
  EXPECT_EQ(s.Calls("CMPEntity_ToolEated").size(), 2u);

  // Armour and mana turn 0.3 rad/s, health stands.
  EXPECT_EQ(health->spinAngle, 0.0f);
  EXPECT_GT(mana->spinAngle, 0.0f);
  EXPECT_NEAR(mana->spinAngle, 0.3f * 2 / 30, 1e-5);

  // A client may not bring a pick-up back; the server does after 10 s.
  RpcChangeStateArgs back;
  back.taken = 0;
  Call(a, "CMPTool_ChangeState", health, back);
  EXPECT_TRUE(health->taken);
  own->Rpg()->SetParamFloat(RPG_HP, 100);
  own->Rpg()->SetParamFloat(RPG_ARMOR, 100);
  for (int i = 0; i < 290; ++i) s.Update(1.0f / 30);
  EXPECT_TRUE(health->taken);
  for (int i = 0; i < 15; ++i) s.Update(1.0f / 30);
  EXPECT_FALSE(health->taken);
  EXPECT_FALSE(armour->taken);

  // A client's taking is applied and sent to all again; the mana flask's
  // emitter goes off while it is taken and on when it comes back.
  RpcChangeStateArgs took;
  took.taken = 1;
  emitter.clear();
  Call(a, "CMPTool_ChangeState", mana, took);
  EXPECT_TRUE(mana->taken);
  EXPECT_EQ(mana->soundsPlayed, 1);
  for (int i = 0; i < 310; ++i) s.Update(1.0f / 30);
  EXPECT_FALSE(mana->taken);
  EXPECT_EQ(emitter.front(), 0);
  EXPECT_EQ(emitter.back(), 1);
  EXPECT_EQ(mana->soundsPlayed, 2) << "the pick-up sound also marks the flask's return";

  // On a client no countdown runs.
  g_Game.multiplayer = nullptr;
  CMPToolHealth alone(nullptr, MP_TOOL_HEALTH, HEALTH, 1.0f, D3DXMATRIX());
  alone.Take();
  for (int i = 0; i < 100; ++i) alone.Update(1.0f / 30);
  EXPECT_TRUE(alone.taken);
  g_Game.multiplayer = &s;
}

// What a pick-up gives the local player, by kind: health and armour up to
// their maxima, a weapon and its magazine's worth, an ammunition pack below
// the type's maximum, mana to a mutant (+10, clamped); a mutant takes no
// soldier's items; a remote player and an unknown kind take nothing.
TEST_F(PlayerTest, WhatEachKindOfPickUpGives) {
  // The hero's rifle 9907 is the pick-up 7 (its number), as in the shipped data.
  constexpr int32_t RIFLE = 9907, PICKUP = 7, CLIP = 9942, TYPE = 2;
  AddTool(HEALTH).setI32(tool::HealthBonus, 25);
  for (int32_t id : {RIFLE, PICKUP}) {
    ToolDesc& rifle = AddTool(id);
    rifle.setU8(tool::PrimaryUsesAmmo, 1), rifle.setI32(tool::PrimaryAmmoType, TYPE), rifle.setI32(tool::MagazineSize, 10);
  }
  ToolDesc& clip = AddTool(CLIP);
  clip.setU8(tool::AmmoPack, 1), clip.setI32(tool::PackAmmoType, TYPE), clip.setI32(tool::MagazineSize, 10);
  HeroStateAbilities* state = new HeroStateAbilities();
  HeroStateAbilities* saved = g_HeroState;
  g_HeroState = state;
  const auto keepSlots = g_WeaponSlots.current;
  const auto keepCapacity = g_WeaponSlots.capacity;
  g_WeaponSlots.capacity[TYPE] = 50;
  WeaponSlot& slot = g_WeaponSlots.current.slots[1][0];
  // The slot's weapon person holds the rifle (the ammunition code reads it there).
  const int32_t weaponPerson = PERSON_TABLE_SIZE - 1;
  ASSERT_EQ(g_Persons.persons[size_t(weaponPerson)], nullptr);
  g_Persons.persons[size_t(weaponPerson)] = std::make_unique<Person>();
  PersonWeaponTool(*g_Persons.persons[size_t(weaponPerson)]) = RIFLE;
  g_WeaponSlots.current.persons[1][0] = weaponPerson;
  g_WeaponSlots.current.counts[1] = std::max(g_WeaponSlots.current.counts[1], 1);

  struct Case {
    const char* what;
    int32_t kind, toolId;
    std::function<void()> before;
    bool taken;
    std::function<void()> check;
  } cases[] = {
      {"health at full HP", MP_TOOL_HEALTH, HEALTH, [&] { own->Rpg()->SetParamFloat(RPG_HP, 100); }, false, [] {}},
      {"health", MP_TOOL_HEALTH, HEALTH, [&] { own->Rpg()->SetParamFloat(RPG_HP, 50); }, true,
       [&] { EXPECT_EQ(HP(own), 75); }},
      {"health to a mutant", MP_TOOL_HEALTH, HEALTH,
       [&] { own->Rpg()->SetParamFloat(RPG_HP, 50), state->CreateMutantAbilities(true); }, false, [] {}},
      {"a weapon", MP_TOOL_WEAPON, PICKUP, [&] { slot = RifleSlot(); }, true,
       [&] {
         EXPECT_EQ(slot.available, 1);
         EXPECT_EQ(CountPrimaryAmmo(TYPE), 10);
       }},
      {"a weapon by the hero's tool id", MP_TOOL_WEAPON, RIFLE, [&] { slot = RifleSlot(); }, false,
       [&] { EXPECT_EQ(slot.available, 0); }},
      {"a weapon to a mutant", MP_TOOL_WEAPON, PICKUP,
       [&] { slot = RifleSlot(), state->CreateMutantAbilities(true); }, false,
       [&] { EXPECT_EQ(slot.available, 0); }},
      {"ammunition", MP_TOOL_AMMO, CLIP, [&] { slot = RifleSlot(), slot.available = 1; }, true,
       [&] { EXPECT_EQ(CountPrimaryAmmo(TYPE), 10); }},
      {"ammunition at its maximum", MP_TOOL_AMMO, CLIP,
       [&] { slot = RifleSlot(), slot.available = 1, slot.primaryReserve = 50; }, false,
       [&] { EXPECT_EQ(CountPrimaryAmmo(TYPE), 50); }},
      {"mana to a soldier", MP_TOOL_MANA, MANA, [] {}, false, [] {}},
      {"mana", MP_TOOL_MANA, MANA, [&] { state->CreateMutantAbilities(true), state->abilities->SetEnergy(50); }, true,
       [&] { EXPECT_EQ(state->abilities->energy, 60.0f); }},
      {"mana near the top", MP_TOOL_MANA, MANA,
       [&] { state->CreateMutantAbilities(true), state->abilities->SetEnergy(95); }, true,
       [&] { EXPECT_EQ(state->abilities->energy, state->abilities->maxEnergy); }},
      {"an unknown kind", 9, HEALTH, [&] { own->Rpg()->SetParamFloat(RPG_HP, 50); }, false, [] {}},
  };
  for (const Case& c : cases) {
    state->DeleteMutantAbilities();
    c.before();
    D3DXMATRIX at;
    D3DXMatrixIdentity(&at);
    CMPToolHealth tool(nullptr, c.kind, c.toolId, 10.0f, at);
    tool.kind = c.kind;
    EXPECT_EQ(own->TakeTool(tool), c.taken) << c.what;
    c.check();
    if (c.kind != MP_TOOL_MANA) EXPECT_FALSE(ann->TakeTool(tool)) << c.what << ": a remote player takes nothing here";
  }
  state->DeleteMutantAbilities();
  g_WeaponSlots.current = keepSlots;
  g_WeaponSlots.capacity = keepCapacity;
  g_Persons.persons[size_t(weaponPerson)].reset();
  g_HeroState = saved;
  delete state;
}

// A match with the shipped data's ids: the arena places the rifle pick-up
// "tools/tool_0007.tol" and every player type holds the hero's rifle, tool
// 9907, in slot (0, 0). The local player walks over the arena's rifle and
// takes it; Ann dies with her rifle in hand, her machine drops it (9907 on the
// wire) where the hero stands, and the hero, the next player over it, takes it:
// it is removed on every machine.
TEST_F(PlayerTest, WeaponPickUpInAMatch_TheArenasRifleAndADroppedOne) {
  constexpr int32_t HERO_RIFLE = 9907, TYPE = 1;
  const int32_t arenaRifle = 7;
  ASSERT_EQ(ToolDefinitionName(arenaRifle), "tools/tool_0007.tol");
  for (int32_t id : {HERO_RIFLE, arenaRifle}) {
    ToolDesc& rifle = AddTool(id);
    rifle.setU8(tool::PrimaryUsesAmmo, 1), rifle.setI32(tool::PrimaryAmmoType, TYPE), rifle.setI32(tool::MagazineSize, 30);
  }
  const auto keepSlots = g_WeaponSlots.current;
  const auto keepCapacity = g_WeaponSlots.capacity;
  g_WeaponSlots.capacity[TYPE] = 200;
  const int32_t weaponPerson = PERSON_TABLE_SIZE - 1;
  ASSERT_EQ(g_Persons.persons[size_t(weaponPerson)], nullptr);
  g_Persons.persons[size_t(weaponPerson)] = std::make_unique<Person>();
  PersonWeaponTool(*g_Persons.persons[size_t(weaponPerson)]) = HERO_RIFLE;
  g_WeaponSlots.current.persons[0][0] = weaponPerson;
  g_WeaponSlots.current.counts[0] = std::max(g_WeaponSlots.current.counts[0], 1);
  WeaponSlot& slot = g_WeaponSlots.current.slots[0][0];
  slot = RifleSlot();
  NetworkObjectsManager& registry = *s.GetObjectsManager();

  // The arena's rifle, placed where the hero stands, becomes a weapon pick-up.
  PlacedTool placed;
  placed.definition = ToolDefinitionName(arenaRifle);
  placed.toolId = arenaRifle;
  placed.position = D3DXVECTOR3(s.heroAt.x + 20, s.heroAt.y, s.heroAt.z);
  placed.respawn = 10;
  const size_t before = registry.Tools().size();
  registry.CreateLevelTools({placed});
  ASSERT_EQ(registry.Tools().size(), before + 1);
  CMPTool* arena = registry.Tools().back();
  ASSERT_EQ(arena->GetKind(), MP_TOOL_WEAPON);
  s.Update(1.0f / 30);
  EXPECT_TRUE(arena->taken) << "the arena's rifle is the hero's weapon number 7";
  EXPECT_EQ(slot.available, 1);
  EXPECT_EQ(CountPrimaryAmmo(TYPE), 30);
  EXPECT_EQ(s.Calls("CMPTool_ChangeState").size(), 1u);

  // Ann dies; her machine drops the rifle in her hands at the hero's feet.
  RpcDieArgs die;
  die.killer = bob->GetNetworkID();
  Call(a, "CMPEntity_Die", ann, die);
  ASSERT_EQ(ann->GetLifeState(), CMPEntity::DEAD);
  MsgDropWeapon drop;
  drop.toolId = HERO_RIFLE;
  drop.ammo = 25;
  drop.position = Vec3(s.heroAt.x - 20, s.heroAt.y, s.heroAt.z);
  const size_t announced = s.SentWith(ID_USER_SERVER_TOOL_CREATED).size();
  Receive(s, a, drop);
  s.Update(1.0f / 30);
  ASSERT_EQ(s.SentWith(ID_USER_SERVER_TOOL_CREATED).size(), announced + 1) << "the drop is announced to all";
  ASSERT_EQ(registry.Tools().size(), before + 2);
  EXPECT_TRUE(registry.Tools().back()->dropped);
  EXPECT_TRUE(registry.Tools().back()->taken) << "the next player over it takes it";
  EXPECT_EQ(s.SentWith(ID_USER_SERVER_TOOL_REMOVED).size(), 1u) << "and it goes on every other machine";
  EXPECT_EQ(CountPrimaryAmmo(TYPE), 55) << "the dead player's 25 rounds";

  g_WeaponSlots.current = keepSlots;
  g_WeaponSlots.capacity = keepCapacity;
  g_Persons.persons[size_t(weaponPerson)].reset();
}

// Bullets hit a player only while it is alive: the entry gives the life state
// of a person's player (the hero's is the local one's), and the hero's hit
// test lets a bullet pass while the local player is not alive.
TEST_F(PlayerTest, BulletsHitOnlyLivingPlayers) {
  ScopedServiceGroup<NetworkServices> network(g_App.network);
  WireMultiplayerServices();
  ScopedService group(g_App.entity.personEntityGroup, [](int32_t) { return -1; });
  ScopedService player(g_App.entity.playerPersonIndex, [&] { return s.hero->GetPersIndex(); });
  ScopedService damage(g_App.entity.postDamageEvent, [](int32_t, int32_t, float, float, int32_t, int32_t,
                                                        const D3DXVECTOR3&, const D3DXVECTOR3&, float) {});
  const int32_t heroPerson = s.hero->GetPersIndex(), annPerson = ann->entity->GetPersIndex();
  const int32_t savedHero = MainHeroIndex;
  MainHeroIndex = heroPerson;
  int actorStandIn = 0;
  NxActor* actor = reinterpret_cast<NxActor*>(&actorStandIn);  // only tested for null on these paths
  struct Case {
    int32_t state;
    bool heroHit;
  } cases[] = {{CMPEntity::NOT_SPAWNED, false}, {CMPEntity::ALIVE, true}, {CMPEntity::DEAD, false}};
  for (const Case& c : cases) {
    own->SetLifeState(c.state);
    ann->SetLifeState(c.state);
    EXPECT_EQ(CallService(g_App.network.mpAvatarState, annPerson), c.state);
    EXPECT_EQ(CallService(g_App.network.mpAvatarState, heroPerson), c.state);
    Bullet& b = g_Bullets.bullets[0];
    b = Bullet();
    b.inUse = 1;
    b.owner = annPerson;
    b.direction = Vec3(0, 0, 1);
    const bool passed = BulletHitHero(0, D3DXVECTOR3(1, 1, 1), actor);
    EXPECT_EQ(!passed, c.heroHit) << "life state " << c.state;
  }
  EXPECT_EQ(CallService(g_App.network.mpAvatarState, 999), -1) << "no player";
  g_Bullets.bullets[0] = Bullet();
  MainHeroIndex = savedHero;
}

// Rockets: the hero's goes to all (92 from the server) and keeps the local
// player's number for its explosion (93, with the position); a client's (91)
// flies here from its person and goes to all again; forged ones are refused.
TEST_F(PlayerTest, RocketsFlyOnEveryMachine) {
  ScopedServiceGroup<NetworkServices> network(g_App.network);
  WireMultiplayerServices();
  const int32_t token = CallService(g_App.network.mpHeroProjectile, D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(0, 0, 1),
                                    2000.0f, 80.0f, s.hero->GetPersIndex(), uint8_t(1));
  EXPECT_EQ(token, int32_t(own->GetNetworkID().localSystemAddress));
  ASSERT_EQ(s.SentWith(ID_SERVER_CREATE_PROJECTILE).size(), 1u);
  {
    const Sent* m = s.SentWith(ID_SERVER_CREATE_PROJECTILE)[0];
    BitStream in(m->bytes.data(), unsigned(m->bytes.size()), false);
    in.IgnoreBytes(1);
    MsgCreateProjectile got;
    ASSERT_TRUE(got.Read(in));
    EXPECT_EQ(got.shooter, own->GetNetworkID());
    EXPECT_EQ(got.valueA, 2000.0f);
    EXPECT_EQ(got.valueB, 80);
    EXPECT_EQ(got.kind, 1);
    EXPECT_TRUE(m->broadcast);
  }
  CallService(g_App.network.mpProjectileExplosion, token, D3DXVECTOR3(1, 2, 3));
  CallService(g_App.network.mpProjectileExplosion, int32_t(ann->GetNetworkID().localSystemAddress),
              D3DXVECTOR3(1, 2, 3));
  ASSERT_EQ(s.SentWith(ID_PROJECTILE_EXPLOSION).size(), 1u) << "only the local player's shot reports its explosion";
  {
    const Sent* m = s.SentWith(ID_PROJECTILE_EXPLOSION)[0];
    BitStream in(m->bytes.data(), unsigned(m->bytes.size()), false);
    in.IgnoreBytes(1);
    MsgProjectileExplosion got;
    ASSERT_TRUE(got.Read(in));
    EXPECT_TRUE(got.hasPosition);
    EXPECT_EQ(got.position.z, 3.0f);
  }

  NetworkID unknown;
  unknown.localSystemAddress = 999;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    NetworkID shooter;
    Vec3 position, direction;
    bool refused, launched;
  } cases[] = {
      {"Ann's rocket", ann->GetNetworkID(), Vec3(0, 100, 0), Vec3(1, 0, 0), false, true},
      {"Bob's rocket from Ann", bob->GetNetworkID(), Vec3(0, 100, 0), Vec3(1, 0, 0), true, false},
      {"a NaN position", ann->GetNetworkID(), Vec3(nan, 0, 0), Vec3(1, 0, 0), true, false},
      {"no direction", ann->GetNetworkID(), Vec3(0, 100, 0), Vec3(0, 0, 0), true, false},
      {"an unknown shooter", unknown, Vec3(0, 100, 0), Vec3(1, 0, 0), false, false},
      {"the server's own shot", own->GetNetworkID(), Vec3(0, 100, 0), Vec3(1, 0, 0), false, false},
  };
  for (const Case& c : cases) {
    MsgCreateProjectile m;
    m.shooter = c.shooter;
    m.position = c.position;
    m.direction = c.direction;
    m.valueA = 1500;
    m.valueB = 60;
    const int32_t refused = s.RefusedCount();
    const size_t launched = s.launched.size(), relayed = s.SentWith(ID_SERVER_CREATE_PROJECTILE).size();
    Receive(s, a, m);
    s.Update(1.0f / 30);
    EXPECT_EQ(s.RefusedCount(), refused + (c.refused ? 1 : 0)) << c.what;
    EXPECT_EQ(s.launched.size(), launched + (c.launched ? 1 : 0)) << c.what;
    EXPECT_EQ(s.SentWith(ID_SERVER_CREATE_PROJECTILE).size(), relayed + (c.launched ? 1 : 0)) << c.what;
    if (c.launched) {
      EXPECT_EQ(s.launched.back().second, ann->entity->GetPersIndex()) << c.what;
      EXPECT_EQ(s.launched.back().first.valueA, 1500.0f) << c.what;
    }
  }
  // Ann's explosion goes to all without its position; one named for Bob is refused.
  for (const CMPEntity* shooter : {ann, bob}) {
    MsgProjectileExplosion m;
    m.shooter = shooter->GetNetworkID();
    m.position = Vec3(5, 5, 5);
    const int32_t refused = s.RefusedCount();
    const size_t relayed = s.SentWith(ID_PROJECTILE_EXPLOSION).size();
    Receive(s, a, m);
    s.Update(1.0f / 30);
    EXPECT_EQ(s.RefusedCount(), refused + (shooter == bob ? 1 : 0));
    EXPECT_EQ(s.SentWith(ID_PROJECTILE_EXPLOSION).size(), relayed + (shooter == ann ? 1 : 0));
  }
  const Sent* relay = s.SentWith(ID_PROJECTILE_EXPLOSION).back();
  BitStream in(relay->bytes.data(), unsigned(relay->bytes.size()), false);
  in.IgnoreBytes(1);
  MsgProjectileExplosion got;
  ASSERT_TRUE(got.Read(in));
  EXPECT_FALSE(got.hasPosition);
}

// The local player's death: the hero counts as killed, its shown health is 0,
// its mover stands; the respawn undoes it. A remote person plays again.
TEST_F(PlayerTest, DeathAndRespawnOfTheLocalPlayer) {
  HeroDead = false;
  g_ToolEffects.heroHealth = 100;
  CMoverAb* mover = s.hero->Ability<CMoverAb>(SLOT_MOVER);
  if (mover) mover->pushTimeLeft = 0.5f;
  Call(a, "CMPEntity_Damage", own, Hit(-150, ann));
  EXPECT_EQ(own->GetLifeState(), CMPEntity::DEAD);
  EXPECT_TRUE(HeroDead);
  EXPECT_EQ(g_ToolEffects.heroHealth, 0.0f);
  EXPECT_EQ(s.GetState(), CMultyplayer::DEAD_COUNTDOWN);
  if (mover) EXPECT_EQ(mover->pushTimeLeft, 0.0f);
  own->DoRespawn(Vec3(0, 0, 0));
  EXPECT_FALSE(HeroDead);
  EXPECT_EQ(g_ToolEffects.heroHealth, 100.0f);
  EXPECT_TRUE(own->IsAlive());

  Person* bobPerson = bob->entity->GetPers();
  ASSERT_NE(bobPerson, nullptr);
  bobPerson->dead = 1;
  bob->DoRespawn(Vec3(0, 0, 0));
  EXPECT_EQ(bobPerson->dead, 0);
  EXPECT_FALSE(HeroDead) << "a remote player's respawn is not the hero's";

  // The respawned hero holds its configuration's weapon with a full magazine,
  // in the hands; the others it had are gone, magazines and all. Every slot's
  // weapon person (the one that died among them) starts the life whole.
  AddTool(9931).setI32(tool::MagazineSize, 30);
  WeaponSlot& active = g_WeaponSlots.current.slots[0][0];
  WeaponSlot& other = g_WeaponSlots.current.slots[1][2];
  active.toolId = 9931, active.primaryMagazine = 0;
  other.toolId = 9931, other.available = 1, other.primaryMagazine = 5, other.secondaryMagazine = 2;
  const int32_t keptPersons[2] = {g_WeaponSlots.current.persons[0][0], g_WeaponSlots.current.persons[1][2]};
  const int32_t slotPersons[2] = {PERSON_TABLE_SIZE - 1, PERSON_TABLE_SIZE - 2};
  for (int32_t index : slotPersons) {
    ASSERT_EQ(g_Persons.persons[size_t(index)], nullptr);
    g_Persons.persons[size_t(index)] = std::make_unique<Person>();
    Person& body = *g_Persons.persons[size_t(index)];
    body.dead = 1, body.deathFlag = 1, body.deathTime = 2.5f, body.burnState = 1;
    body.health = -20, body.maxHealth = 100;
    PersonWeaponTool(body) = 9931, PersonWeaponPresent(body) = 0;
  }
  g_WeaponSlots.current.persons[0][0] = slotPersons[0];
  g_WeaponSlots.current.persons[1][2] = slotPersons[1];
  own->DoRespawn(Vec3(0, 0, 0));
  EXPECT_EQ(active.available, 1);
  EXPECT_EQ(active.primaryReserve, 60);
  EXPECT_EQ(active.primaryMagazine, 30);
  EXPECT_EQ(other.available, 0);
  EXPECT_EQ(other.primaryMagazine + other.secondaryMagazine, 0);
  for (int32_t index : slotPersons) {
    const Person& body = *g_Persons.persons[size_t(index)];
    EXPECT_EQ(body.dead + body.deathFlag + body.burnState, 0) << index;
    EXPECT_EQ(body.deathTime, 0.0f) << index;
    EXPECT_EQ(body.health, 100.0f) << index;
  }
  EXPECT_EQ(PersonWeaponPresent(*g_Persons.persons[size_t(slotPersons[0])]), 1) << "the weapon in hand is drawn";
  EXPECT_EQ(PersonWeaponPresent(*g_Persons.persons[size_t(slotPersons[1])]), 0) << "the other stays put away";
  g_WeaponSlots.current.persons[0][0] = keptPersons[0];
  g_WeaponSlots.current.persons[1][2] = keptPersons[1];
  for (int32_t index : slotPersons) g_Persons.persons[size_t(index)].reset();
  active.toolId = other.toolId = 0;
}

// Only the local player plays a mutant with the hero's abilities; the set goes
// with the player.
TEST_F(PlayerTest, OnlyTheLocalPlayerPlaysAMutant) {
  HeroStateAbilities* state = new HeroStateAbilities();
  HeroStateAbilities* saved = g_HeroState;
  g_HeroState = state;
  struct Case {
    bool local;
    const char* file;
    bool mutant;
  } cases[] = {{true, "persons/mplayer/mutant.per", true},
               {false, "persons/mplayer/mutant.per", false},
               {true, "persons/mplayer/soldier_a.per", false}};
  for (const Case& c : cases) {
    state->DeleteMutantAbilities();
    {
      CMPEntity p(c.local ? s.hero : nullptr, &s, "soldier_a", c.file);
      EXPECT_EQ(p.local, c.local) << c.file;
      ASSERT_EQ(state->abilities != nullptr, c.mutant) << c.local << " " << c.file;
      if (c.mutant)
        for (int id : {ABILITY_FLASH_SPEED, ABILITY_XRAY, ABILITY_MAD_WAVE})
          EXPECT_NE(state->abilities->GetAbility(id), nullptr) << id;
    }
    EXPECT_EQ(state->abilities, nullptr) << "the set goes with the player";
  }
  g_HeroState = saved;
  delete state;
}

// The aim point: along the view five metres from the camera, or the origin
// while the physics object's ray casts are switched off.
TEST_F(PlayerTest, NoAimPointWhileRayCastsAreOff) {
  std::unique_ptr<Physics> physics;
  if (!g_Physics) physics.reset(new Physics(PhysicsSetup()));
  ASSERT_NE(g_Physics, nullptr);
  const D3DXVECTOR3 eye = g_Camera.eye, target = g_Camera.target;
  g_Camera.eye = D3DXVECTOR3(0, 170, 0);
  g_Camera.target = D3DXVECTOR3(0, 170, 100);
  for (bool off : {false, true}) {
    g_Physics->m_raycastsOff = off;
    const Vec3 aim = s.LocalAimPoint();
    const Vec3 expected = off ? Vec3(0, 0, 0) : Vec3(0, 170, 500);
    EXPECT_NEAR(aim.x, expected.x, 1e-3) << off;
    EXPECT_NEAR(aim.y, expected.y, 1e-3) << off;
    EXPECT_NEAR(aim.z, expected.z, 1e-3) << off;
  }
  g_Physics->m_raycastsOff = false;
  g_Camera.eye = eye;
  g_Camera.target = target;
}

// A remote player's weapon sits in its person's hand as the weapon's
// configuration places it (the scale kept minus 1); a configuration without
// a scale leaves the model's size alone.
TEST_F(PlayerTest, TheWeaponConfigurationPlacesTheWeaponInHand) {
  std::vector<WeaponCfg>& weapons = s.GetConfig()->Weapons();
  WeaponCfg pistol;
  pistol.localNum = 9902, pistol.networkNum = 2, pistol.networkName = "pistol";
  const float move[3] = {1, 2, 3}, rot[3] = {0, 90, 0}, scale[3] = {2, 2, 0.5f};
  std::copy(move, move + 3, pistol.toolMove);
  std::copy(rot, rot + 3, pistol.toolRot);
  std::copy(scale, scale + 3, pistol.toolScale);
  WeaponCfg bare;
  bare.localNum = 9903, bare.networkNum = 3, bare.networkName = "bare";
  std::copy(move, move + 3, bare.toolMove);
  weapons.push_back(pistol);
  weapons.push_back(bare);
  const HeldWeaponPlacement* w = WeaponPlacementOf(ann->entity->GetPersIndex());
  ASSERT_NE(w, nullptr);
  struct Case {
    const char* name;
    int32_t number;
    D3DXVECTOR3 offset, rotation, scaleMinusOne;
  } cases[] = {{"pistol", 2, {1, 2, 3}, {0, 90, 0}, {1, 1, -0.5f}},
               {"bare", 3, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}},
               {"rifle", 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
  for (const Case& c : cases) {
    RpcChangeWeaponArgs args;
    args.weaponName = c.name;
    args.toolNumber = c.number;
    Call(a, "CMPEntity_ChangeWeapon", ann, args);
    EXPECT_EQ(ann->weaponNetworkName, c.name);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ((&w->offset.x)[k], (&c.offset.x)[k]) << c.name << " " << k;
      EXPECT_EQ((&w->rotation.x)[k], (&c.rotation.x)[k]) << c.name << " " << k;
      EXPECT_EQ((&w->scaleMinusOne.x)[k], (&c.scaleMinusOne.x)[k]) << c.name << " " << k;
    }
  }
}

// The local player's weapon drops onto the ground under it (5 units above
// what a ray straight down meets), or where it stood with nothing below.
TEST_F(PlayerTest, TheDroppedWeaponLandsOnTheGroundBelow) {
  AddTool(5);
  g_WeaponSlots.current.slots[size_t(own->weaponGroup)][size_t(own->weaponEntry)].toolId = 9905;
  const uint8_t available = PhysicsAvailable;
  PhysicsAvailable = 1;
  std::unique_ptr<Physics> physics;
  if (!g_Physics) physics.reset(new Physics());
  ASSERT_TRUE(g_Physics && g_Physics->m_scene);
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(1, 0.5f, 1);  // its top 3 m up, under (1000, 1000)
  NxActorDesc ad;
  ad.shapes.push_back(&box);
  ad.globalPose.t = NxVec3(10, 2.5f, 10);
  ASSERT_NE(g_Physics->m_scene->createActor(ad), nullptr);
  struct Case {
    Vec3 at, drop;
  } cases[] = {{{1000, 320, 1000}, {1000, 305, 1000}}, {{-1000, 320, -1000}, {-1000, 320, -1000}}};
  for (const Case& c : cases) {
    own->DoRespawn(Vec3(0, 0, 0));
    const size_t before = s.GetObjectsManager()->Tools().size();
    own->position = c.at;
    own->DoDie(ann->GetNetworkID());
    ASSERT_EQ(s.GetObjectsManager()->Tools().size(), before + 1) << c.at.x;
    const D3DXMATRIX& w = s.GetObjectsManager()->Tools().back()->world;
    EXPECT_NEAR(w._41, c.drop.x, 0.01f);
    EXPECT_NEAR(w._42, c.drop.y, 0.01f);
    EXPECT_NEAR(w._43, c.drop.z, 0.01f);
  }
  g_WeaponSlots.current.slots[size_t(own->weaponGroup)][size_t(own->weaponEntry)].toolId = 0;
  PhysicsAvailable = available;
}

// A dead remote player's person hears of its death (action code 3) every
// frame until its ragdoll takes over.
TEST_F(PlayerTest, ADeadPlayersPersonHearsOfItsDeathUntilItsRagdoll) {
  CBehaviorAb* behaviors = ann->entity->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  CRagdollAb* ragdoll = ann->entity->Ability<CRagdollAb>(SLOT_RAGDOLL);
  ASSERT_TRUE(behaviors && ragdoll);
  auto* behavior = dynamic_cast<CMPBehavior*>(behaviors->GetActive());
  ASSERT_NE(behavior, nullptr);
  // (The server holds the life itself: the owner's death call, not its Action.)
  RpcDieArgs dead;
  dead.killer = ann->GetNetworkID();
  Call(a, "CMPEntity_Die", ann, dead);
  // The behavior turns Dead at a death report (and then hears nothing more).
  for (int frame = 0; frame < 3; ++frame) {
    behavior->state = CMPBehavior::Nothing;
    s.Update(1.0f / 30);
    EXPECT_EQ(behavior->state, CMPBehavior::Dead) << frame;
  }
  ragdoll->dynamic = true;
  behavior->state = CMPBehavior::Nothing;
  s.Update(1.0f / 30);
  EXPECT_NE(behavior->state, CMPBehavior::Dead) << "in ragdoll the death is not told again";
  ragdoll->dynamic = false;
}

// Being asphyxiated, the local player's hero neither strikes (the action-block
// counter stays up) nor turns; dead or waiting to respawn it does not strike.
TEST_F(PlayerTest, BeingAsphyxiatedOrDeadHoldsTheHeroBack) {
  s.SetState(CMultyplayer::RESPAWNED);  // the server's player is in the match
  HeroActionBlockCounter = 0;
  MainHeroRotationDisabled = 0;
  ReceiveCall(s, a, "CMPEntity_AsphyxiateEvent", own->GetNetworkID(), BitStream());
  s.Update(1.0f / 30);
  EXPECT_EQ(HeroActionBlockCounter, 2);
  EXPECT_EQ(MainHeroRotationDisabled, 1);
  EXPECT_FALSE(own->CanMove());
  ReceiveCall(s, a, "CMPEntity_AsphyxiateCancelEvent", own->GetNetworkID(), BitStream());
  HeroActionBlockCounter = 0;
  s.Update(1.0f / 30);
  EXPECT_EQ(HeroActionBlockCounter, 0) << "the end of the asphyxiation lets the hero strike";
  EXPECT_EQ(MainHeroRotationDisabled, 0);
  EXPECT_TRUE(own->CanMove());
  CountDownHeroActionBlock();
  EXPECT_EQ(HeroActionBlockCounter, 0) << "the count stops at 0";

  Call(a, "CMPEntity_Damage", own, Hit(-150, ann));
  ASSERT_EQ(s.GetState(), CMultyplayer::DEAD_COUNTDOWN);
  s.Update(1.0f / 30);
  EXPECT_EQ(HeroActionBlockCounter, 15);
  CountDownHeroActionBlock();
  EXPECT_EQ(HeroActionBlockCounter, 14);
  HeroActionBlockCounter = 0;
}

// The others see a remote player's flash speed, or its being asphyxiated, as
// a rim round its person; the flash speed wins; the local player has none.
TEST_F(PlayerTest, ARemotePlayersFlashSpeedAndAsphyxiationShowAsItsHighlight) {
  PersonHighlight* h = HighlightOf(ann->entity->GetPersIndex());
  PersonHighlight* mine = HighlightOf(own->entity->GetPersIndex());
  ASSERT_TRUE(h && mine);
  struct Case {
    bool flash, asphyxiated;
    uint8_t on;
    uint32_t colour;
    float size;
  } cases[] = {{true, false, 1, 0xFFFF0000u, 5.0f},
               {true, true, 1, 0xFFFF0000u, 5.0f},
               {false, true, 1, 0xFFE60000u, 3.5f},
               {false, false, 0, 0, 0}};
  for (const Case& c : cases) {
    RpcFlashSpeedArgs flash;
    flash.on = c.flash ? 1 : 0;
    Call(a, "CMPEntity_FlashSpeedActive", ann, flash);
    RpcActionArgs action;
    action.flags[3] = c.asphyxiated ? 1 : 0;
    action.lifeState = CMPEntity::ALIVE;
    Call(a, "CMPEntity_Action", ann, action);
    EXPECT_EQ(h->on, c.on) << c.flash << c.asphyxiated;
    if (c.on) {
      EXPECT_EQ(h->colour, c.colour) << c.flash << c.asphyxiated;
      EXPECT_EQ(h->size, c.size) << c.flash << c.asphyxiated;
    }
  }
  own->flashSpeed = true;
  own->actionFlags[3] = 1;
  s.Update(1.0f / 30);
  EXPECT_EQ(mine->on, 0) << "the local player is not highlighted";
  own->flashSpeed = false;
  own->actionFlags[3] = 0;
}

// A remote player's weapon change loads its person's weapon sounds when the
// new tool's sound set differs from the old one's, and not for set -1.
TEST_F(PlayerTest, AWeaponChangeReloadsTheWeaponSoundsOfADifferentSet) {
  GameConfig.soundOn = 1;
  std::vector<WeaponCfg>& weapons = s.GetConfig()->Weapons();
  struct Tool {
    const char* name;
    int32_t number, sounds;
  } tools[] = {{"pistol", 9912, 12}, {"pistol2", 9913, 12}, {"shotgun", 9914, 14}, {"mute", 9915, -1}};
  for (const Tool& t : tools) {
    AddTool(t.number).setI32(tool::HoldAnimationSubset, t.sounds);
    WeaponCfg w;
    w.localNum = t.number, w.networkNum = t.number, w.networkName = t.name;
    weapons.push_back(w);
  }
  Person* person = ann->entity->GetPers();
  ASSERT_NE(person, nullptr);
  // The sounds load into the game's person table: the person sits there too.
  const size_t slot = size_t(ann->entity->GetPersIndex());
  ASSERT_EQ(table_.persons[slot].get(), person);
  std::swap(g_Persons.persons[slot], table_.persons[slot]);
  struct Case {
    const char* name;
    int32_t number, loaded;  // the sound set loaded after the change (-5: none since)
  } cases[] = {{"pistol", 9912, 12}, {"pistol2", 9913, -5}, {"shotgun", 9914, 14}, {"mute", 9915, -5},
               {"pistol", 9912, 12}};
  for (const Case& c : cases) {
    person->weaponSoundId = -5;
    RpcChangeWeaponArgs args;
    args.weaponName = c.name;
    args.toolNumber = c.number;
    Call(a, "CMPEntity_ChangeWeapon", ann, args);
    EXPECT_EQ(PersonWeaponTool(*person), c.number) << c.name;
    EXPECT_EQ(person->weaponSoundId, c.loaded) << c.name;
  }
  std::swap(g_Persons.persons[slot], table_.persons[slot]);
  GameConfig.soundOn = 0;
}

}  // namespace

// A forged client (Ann, admitted and joined) plays every attack a peer can make
// with well-formed messages: respawns at will, drops without a death, drops
// without limit, ammunition past the capacity, pushes and hits of 3e38, a name
// too long to send back. The server refuses or trims each, logs each kind once,
// and the server's own player and the other client's (Bob) stay whole.
TEST_F(PlayerTest, ForgedClientAttacksLeaveTheServerAndTheOtherClientsWhole) {
  constexpr int32_t RIFLE = 951, TYPE = 3;
  ToolDesc& rifle = AddTool(RIFLE);
  rifle.setU8(tool::PrimaryUsesAmmo, 1), rifle.setI32(tool::PrimaryAmmoType, TYPE), rifle.setI32(tool::MagazineSize, 10);
  const auto keepCapacity = g_WeaponSlots.capacity;
  g_WeaponSlots.capacity[TYPE] = 120;
  const auto respawn = [&](const SystemAddress& from, const CMPEntity* p) {
    MsgNetworkIdOnly m;
    m.messageId = ID_USER_RESPAWN_REQUEST;
    m.id = p->GetNetworkID();
    Receive(s, from, m);
    s.Update(1.0f / 30);
  };
  const auto drop = [&](const SystemAddress& from, int32_t ammo) {
    MsgDropWeapon m;
    m.toolId = RIFLE;
    m.ammo = ammo;
    m.position = Vec3(5, 0, 5);
    Receive(s, from, m);
    s.Update(1.0f / 30);
  };
  const auto dieBy = [&](const SystemAddress& from, CMPEntity* victim, const CMPEntity* killer) {
    RpcDieArgs d;
    d.killer = killer->GetNetworkID();
    Call(from, "CMPEntity_Die", victim, d);
  };
  const auto dropsOf = [&](const CMPEntity* p) {
    size_t n = 0;
    for (const CMPTool* t : s.GetObjectsManager()->Tools()) n += t->dropped && t->dropOwner == p->GetNetworkID();
    return n;
  };
  const auto whole = [](const CMPEntity* p) {
    for (int v : {RPG_HP, RPG_ARMOR, RPG_STAMINA}) {
      const float x = p->Rpg()->Param(v).GetFloat();
      if (!std::isfinite(x) || x < 0) return false;
    }
    return std::isfinite(p->position.x) && std::isfinite(p->position.y) && std::isfinite(p->position.z);
  };
  const float bobHP = HP(bob);

  // Respawn at will: a living player is not respawned, however often it asks,
  // and the refusal is one log row.
  ann->Rpg()->SetParamFloat(RPG_HP, 30);
  const size_t respawnCalls = s.Calls("CMPEntity_Respawn").size();
  const int32_t refused = s.RefusedCount();
  for (int i = 0; i < 50; ++i) respawn(a, ann);
  EXPECT_EQ(HP(ann), 30);
  EXPECT_EQ(s.Calls("CMPEntity_Respawn").size(), respawnCalls);
  EXPECT_EQ(s.RefusedCount(), refused + 50);
  EXPECT_EQ(Occurrences(entitytest::LogText(), "Dropped ID_USER_RESPAWN_REQUEST from [10.0.0.2:6001]"), 1u);

  // A drop without a death creates nothing.
  const size_t tools = s.GetObjectsManager()->Tools().size();
  for (int i = 0; i < 10; ++i) drop(a, 10);
  EXPECT_EQ(s.GetObjectsManager()->Tools().size(), tools);

  // Dying and coming back over and over: one drop per life, and no more than
  // the player's share lies in the world; the oldest go (message 84).
  const size_t removed = s.SentWith(ID_USER_SERVER_TOOL_REMOVED).size();
  for (int life = 0; life < 12; ++life) {
    dieBy(a, ann, ann);
    ASSERT_EQ(ann->GetLifeState(), CMPEntity::DEAD) << life;
    drop(a, life % 2 ? INT32_MAX : -5);  // ammunition past the capacity, and below 0
    drop(a, 10);                          // a second drop of this life
    respawn(a, ann);
    ASSERT_TRUE(ann->IsAlive()) << life;
  }
  EXPECT_EQ(dropsOf(ann), NetworkObjectsManager::kMaxDropsPerPlayer);
  EXPECT_EQ(s.SentWith(ID_USER_SERVER_TOOL_REMOVED).size(), removed + 12 - NetworkObjectsManager::kMaxDropsPerPlayer);
  for (const CMPTool* t : s.GetObjectsManager()->Tools())
    if (t->dropped) {
      EXPECT_GE(t->ammo, 0);
      EXPECT_LE(t->ammo, 120);
    }
  // What the clients are told carries the trimmed ammunition too.
  for (const Sent* m : s.SentWith(ID_USER_SERVER_TOOL_CREATED)) {
    BitStream in(m->bytes.data(), m->bytes.size(), false);
    in.IgnoreBits(8);
    MsgToolCreated created;
    ASSERT_TRUE(created.Read(in));
    EXPECT_TRUE(created.state.ammo >= 0 && created.state.ammo <= 120) << created.state.ammo;
  }

  // Pushes of 3e38 at the server's own player and at Bob: the server's hero
  // is pushed at most by the strongest push, and what goes on to Bob's machine
  // is no stronger.
  RpcKineticDamageArgs push;
  push.push = Vec3(3e38f, 0, 0);
  const size_t pushes = s.Calls("CMPEntity_KineticDamage").size();
  for (int i = 0; i < 2; ++i) {
    Call(a, "CMPEntity_KineticDamage", own, push);
    Call(a, "CMPEntity_KineticDamage", bob, push);
  }
  const CMoverAb* mover = own->entity->Ability<CMoverAb>(SLOT_MOVER);
  ASSERT_NE(mover, nullptr);
  EXPECT_TRUE(std::isfinite(mover->pushVelocity.Length()));
  EXPECT_LE(mover->pushVelocity.Length(), 20000.0f);
  const auto relayedPushes = s.Calls("CMPEntity_KineticDamage");
  ASSERT_EQ(relayedPushes.size(), pushes + 2);
  for (size_t i = pushes; i < relayedPushes.size(); ++i) {
    BitStream in(relayedPushes[i]->bytes.data(), relayedPushes[i]->bytes.size(), false);
    RpcKineticDamageArgs got;
    ASSERT_TRUE(got.Read(in));
    EXPECT_LE(got.push.Length(), 20000.0f);
  }

  // Hits of -3e38 Armor and Stamina at the server's own player and at Bob.
  RpcDamageArgs hit;
  hit.armor = -3e38f;
  hit.stamina = -3e38f;
  hit.attacker = ann->GetNetworkID();
  const size_t hits = s.Calls("CMPEntity_Damage").size();
  for (int i = 0; i < 2; ++i) {
    Call(a, "CMPEntity_Damage", own, hit);
    Call(a, "CMPEntity_Damage", bob, hit);
  }
  EXPECT_EQ(own->Rpg()->Param(RPG_ARMOR).GetFloat(), 0.0f);
  EXPECT_EQ(own->Rpg()->Param(RPG_STAMINA).GetFloat(), 0.0f);
  const auto relayedHits = s.Calls("CMPEntity_Damage");
  ASSERT_EQ(relayedHits.size(), hits + 2);
  for (size_t i = hits; i < relayedHits.size(); ++i) {
    BitStream in(relayedHits[i]->bytes.data(), relayedHits[i]->bytes.size(), false);
    RpcDamageArgs got;
    ASSERT_TRUE(got.Read(in));
    EXPECT_GE(got.armor, -100.0f);
    EXPECT_LE(got.armor, 0.0f);
    EXPECT_TRUE(std::isfinite(got.stamina) && got.stamina <= 0) << got.stamina;
  }
  // The server's player comes back whole after its death.
  own->DoRespawn(Vec3(0, 0, 0));
  EXPECT_EQ(own->Rpg()->Param(RPG_ARMOR).GetFloat(), own->Rpg()->Param(RPG_MAX_ARMOR).GetFloat());

  // A name of 256 bytes is cut to the lobby's length before its suffix, so
  // the joined message can be read back.
  const SystemAddress c = Address("10.0.0.4:6001"), d = Address("10.0.0.5:6001");
  for (const SystemAddress& who : {c, d}) {
    s.Rak()->SimulateConnectionEvent(who, ID_NEW_INCOMING_CONNECTION);
    Receive(s, who, JoinRequest(std::string(256, 'Z')));
    s.Update(1.0f / 30);
  }
  const CMPEntity* z1 = s.GetObjectsManager()->FindBySystemAddress(c);
  const CMPEntity* z2 = s.GetObjectsManager()->FindBySystemAddress(d);
  ASSERT_TRUE(z1 && z2);
  EXPECT_EQ(z1->name, std::string(kMaxPlayerNameLength, 'Z'));
  EXPECT_EQ(z2->name, std::string(kMaxPlayerNameLength, 'Z') + " (0)");
  for (const Sent* m : s.SentWith(ID_USER_SERVER_ENTITY_CREATED)) {
    BitStream in(m->bytes.data(), m->bytes.size(), false);
    in.IgnoreBits(8);
    MsgEntityCreated created;
    EXPECT_TRUE(created.Read(in));
  }

  // The server's player and Bob are whole, and Bob still plays by the rules:
  // he dies, drops his weapon once and comes back.
  EXPECT_TRUE(whole(own));
  EXPECT_TRUE(whole(bob));
  EXPECT_EQ(HP(bob), bobHP);
  EXPECT_TRUE(bob->IsAlive());
  dieBy(b, bob, bob);
  drop(b, 10);
  EXPECT_EQ(dropsOf(bob), 1u);
  respawn(b, bob);
  EXPECT_TRUE(bob->IsAlive());
  EXPECT_EQ(HP(bob), 100);
  g_WeaponSlots.capacity = keepCapacity;
}
