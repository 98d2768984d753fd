#include "Network/Protocol.h"

void WriteNetText(BitStream& out, const std::string& text) {
  out.Write(int32_t(text.size()));
  if (!text.empty()) out.WriteBits(reinterpret_cast<const unsigned char*>(text.data()), int(text.size() * 8));
}

bool ReadNetText(BitStream& in, std::string& text) {
  unsigned int start = in.GetReadOffset();
  int32_t n = 0;
  if (!in.Read(n)) return false;
  if (n < 0 || n > kMaxNetTextLength || unsigned(n) * 8u > in.GetNumberOfUnreadBits()) {
    in.SetReadOffset(start);
    return false;
  }
  std::string s(size_t(n), '\0');
  if (n > 0 && !in.ReadBits(reinterpret_cast<unsigned char*>(&s[0]), n * 8)) {
    in.SetReadOffset(start);
    return false;
  }
  text.swap(s);
  return true;
}

void WriteNetVector(BitStream& out, const Vec3& v) {
  out.Write(v.x);
  out.Write(v.y);
  out.Write(v.z);
}

bool ReadNetVector(BitStream& in, Vec3& v) { return in.Read(v.x) && in.Read(v.y) && in.Read(v.z); }

void WriteNetMatrix(BitStream& out, const D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.Write(m.m[r][c]);
}

bool ReadNetMatrix(BitStream& in, D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!in.Read(m.m[r][c])) return false;
  return true;
}

void MsgJoinRequest::Write(BitStream& out) const {
  out.Write(kId);
  WriteNetText(out, playerName);
  WriteNetText(out, configKey);
  WriteNetVector(out, position);
  out.Write(viewAngle1);
  out.Write(colourIndex);
  out.Write(configIndex);
}
bool MsgJoinRequest::Read(BitStream& in) {
  return ReadNetText(in, playerName) && ReadNetText(in, configKey) && ReadNetVector(in, position) &&
         in.Read(viewAngle1) && in.Read(colourIndex) && in.Read(configIndex);
}

void MsgEntityJoined::Write(BitStream& out) const {
  out.Write(kId);
  out.Write(id);
  WriteNetText(out, playerName);
  WriteNetText(out, configKey);
  WriteNetText(out, personFile);
  out.Write(group);
  out.Write(configIndex);
}
bool MsgEntityJoined::Read(BitStream& in) {
  return in.Read(id) && ReadNetText(in, playerName) && ReadNetText(in, configKey) &&
         ReadNetText(in, personFile) && in.Read(group) && in.Read(configIndex);
}

void MsgEntityCreated::Write(BitStream& out) const {
  out.Write(kId);
  out.Write(id);
  WriteNetText(out, playerName);
  WriteNetText(out, configKey);
  WriteNetText(out, personFile);
  out.Write(group);
  WriteNetText(out, weaponName);
  out.Write(colourIndex);
  out.Write(configIndex);
}
bool MsgEntityCreated::Read(BitStream& in) {
  return in.Read(id) && ReadNetText(in, playerName) && ReadNetText(in, configKey) &&
         ReadNetText(in, personFile) && in.Read(group) && ReadNetText(in, weaponName) &&
         in.Read(colourIndex) && in.Read(configIndex);
}

void MsgNetworkIdOnly::Write(BitStream& out) const {
  out.Write(messageId);
  out.Write(id);
}
bool MsgNetworkIdOnly::Read(BitStream& in) { return in.Read(id); }

void NetToolState::Write(BitStream& out) const {
  out.Write(kind);
  out.Write(toolId);
  out.Write(taken);
  out.Write(respawnTime);
  out.Write(respawnCountdown);
  WriteNetMatrix(out, world);
  if (dropped) out.Write1();
  else out.Write0();
  out.Write(ammo);
}
bool NetToolState::Read(BitStream& in) {
  return in.Read(kind) && in.Read(toolId) && in.Read(taken) && in.Read(respawnTime) &&
         in.Read(respawnCountdown) && ReadNetMatrix(in, world) && in.Read(dropped) && in.Read(ammo);
}

void MsgToolCreated::Write(BitStream& out) const {
  out.Write(kId);
  out.Write(id);
  out.Write(kind);
  state.Write(out);
}
bool MsgToolCreated::Read(BitStream& in) { return in.Read(id) && in.Read(kind) && state.Read(in); }

void MsgDropWeapon::Write(BitStream& out) const {
  out.Write(kId);
  out.Write(toolId);
  out.Write(ammo);
  WriteNetVector(out, position);
}
bool MsgDropWeapon::Read(BitStream& in) {
  return in.Read(toolId) && in.Read(ammo) && ReadNetVector(in, position);
}

void MsgMatchStats::Write(BitStream& out) const {
  out.Write(kId);
  out.Write(id);
  out.Write(frags);
  out.Write(deaths);
}
bool MsgMatchStats::Read(BitStream& in) { return in.Read(id) && in.Read(frags) && in.Read(deaths); }

void MsgMatchFinish::Write(BitStream& out) const {
  out.Write(kId);
  out.Write(reason);
}
bool MsgMatchFinish::Read(BitStream& in) { return in.Read(reason); }

void MsgTimeUpdate::Write(BitStream& out) const {
  out.Write(kId);
  out.Write(timeLeft);
}
bool MsgTimeUpdate::Read(BitStream& in) { return in.Read(timeLeft); }

void MsgCreateProjectile::Write(BitStream& out) const {
  out.Write(messageId);
  out.Write(shooter);
  WriteNetVector(out, position);
  WriteNetVector(out, direction);
  out.Write(valueA);
  out.Write(valueB);
  out.Write(personIndex);
  out.Write(kind);
  out.Write(reserved);
  out.Write(valueC);
}
bool MsgCreateProjectile::Read(BitStream& in) {
  return in.Read(shooter) && ReadNetVector(in, position) && ReadNetVector(in, direction) &&
         in.Read(valueA) && in.Read(valueB) && in.Read(personIndex) && in.Read(kind) &&
         in.Read(reserved) && in.Read(valueC);
}

void MsgProjectileExplosion::Write(BitStream& out) const {
  out.Write(kId);
  out.Write(shooter);
  if (hasPosition) WriteNetVector(out, position);
}
bool MsgProjectileExplosion::Read(BitStream& in) {
  if (!in.Read(shooter)) return false;
  // The relay of the server carries no position; a partial one is a fault.
  if (in.GetNumberOfUnreadBits() == 0) {
    hasPosition = false;
    return true;
  }
  hasPosition = true;
  return ReadNetVector(in, position);
}

void RpcRespawnArgs::Write(BitStream& out) const { WriteNetVector(out, position); }
bool RpcRespawnArgs::Read(BitStream& in) { return ReadNetVector(in, position); }

void RpcMoveArgs::Write(BitStream& out) const {
  WriteNetVector(out, position);
  WriteNetVector(out, reserved);
  WriteNetVector(out, aimPoint);
  WriteNetVector(out, shotOrigin);
  out.Write(viewAngle1);
  out.Write(viewAngle2);
}
bool RpcMoveArgs::Read(BitStream& in) {
  return ReadNetVector(in, position) && ReadNetVector(in, reserved) && ReadNetVector(in, aimPoint) &&
         ReadNetVector(in, shotOrigin) && in.Read(viewAngle1) && in.Read(viewAngle2);
}

void RpcActionArgs::Write(BitStream& out) const {
  out.Write(fire);
  for (unsigned char f : flags) out.Write(f);
  out.Write(lifeState);
}
bool RpcActionArgs::Read(BitStream& in) {
  if (!in.Read(fire)) return false;
  for (unsigned char& f : flags)
    if (!in.Read(f)) return false;
  return in.Read(lifeState);
}

void RpcDamageArgs::Write(BitStream& out) const {
  out.Write(armor);
  out.Write(hp);
  out.Write(stamina);
  out.Write(attacker);
}
bool RpcDamageArgs::Read(BitStream& in) {
  return in.Read(armor) && in.Read(hp) && in.Read(stamina) && in.Read(attacker);
}

void RpcDieArgs::Write(BitStream& out) const { out.Write(killer); }
bool RpcDieArgs::Read(BitStream& in) { return in.Read(killer); }

void RpcKineticDamageArgs::Write(BitStream& out) const { WriteNetVector(out, push); }
bool RpcKineticDamageArgs::Read(BitStream& in) { return ReadNetVector(in, push); }

void RpcChangeWeaponArgs::Write(BitStream& out) const {
  WriteNetText(out, weaponName);
  out.Write(toolNumber);
}
bool RpcChangeWeaponArgs::Read(BitStream& in) { return ReadNetText(in, weaponName) && in.Read(toolNumber); }

void RpcToolEatedArgs::Write(BitStream& out) const {
  out.Write(armor);
  out.Write(hp);
  out.Write(stamina);
}
bool RpcToolEatedArgs::Read(BitStream& in) { return in.Read(armor) && in.Read(hp) && in.Read(stamina); }

void RpcFlashSpeedArgs::Write(BitStream& out) const { out.Write(on); }
bool RpcFlashSpeedArgs::Read(BitStream& in) { return in.Read(on); }

void RpcChangeStateArgs::Write(BitStream& out) const { out.Write(taken); }
bool RpcChangeStateArgs::Read(BitStream& in) { return in.Read(taken); }
