// The bit stream: exact bit layout, unaligned fields, and reads past the end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Network/BitStream.h"
#include "Network/Protocol.h"

namespace {

// Checks the bit stream and the messages built on it by writing fields, opening a second stream
// over the resulting bytes and reading them back. The tests start with hand-computed byte
// patterns, go on to every width at every bit offset, and then to whole messages and truncated
// input. A message's Write puts an 8-bit identifier first, while its Read expects the stream to be
// past it, so the tests consume those 8 bits before calling Read. Streams opened over bytes cover
// whole bytes, so padding bits of the last byte count as readable.
std::vector<unsigned char> Bytes(const BitStream& s) {
  return std::vector<unsigned char>(s.GetData(), s.GetData() + s.GetNumberOfBytesUsed());
}

TEST(BitStream, FieldsArePackedHighBitFirstWithLittleEndianNumbers) {
  // The 41 bits are 1, then 10101011, then the number's bytes 04 03 02 01. The leading bit shifts
  // everything by one: 1 1010101 is 0xD5, 1 0000010 is 0x82, and the last bit stands alone before
  // seven zero padding bits as 0x80.
  BitStream s;
  s.Write1();
  s.Write((unsigned char)0xAB);
  s.Write(int32_t(0x01020304));
  EXPECT_EQ(s.GetNumberOfBitsUsed(), 41u);
  EXPECT_EQ(Bytes(s), (std::vector<unsigned char>{0xD5, 0x82, 0x01, 0x81, 0x00, 0x80}));

  // WriteBits of a partial byte takes its low bits, or its high bits when not right-aligned.
  BitStream t;
  unsigned char v = 0x05;  // 101
  t.WriteBits(&v, 3, true);
  unsigned char h = 0xA0;  // 101xxxxx
  t.WriteBits(&h, 3, false);
  EXPECT_EQ(Bytes(t), (std::vector<unsigned char>{0xB4}));  // 101101 00
}

TEST(BitStream, ValuesOfEveryWidthReadBackAtEveryBitOffset) {
  for (int offset = 0; offset < 8; ++offset) {
    for (int width = 1; width <= 32; ++width) {
      BitStream s;
      // Filler of 0 to 7 one bits puts the value at each position within a byte, and set bits
      // would show up if they leaked into it.
      unsigned char ones = 0xFF;
      s.WriteBits(&ones, offset, true);
      // Width 32 has its own mask because shifting a 32-bit number by 32 is undefined. Bits above
      // the width are cleared so that the value read back can be compared directly: width 12 keeps
      // 0x9B9, stored as B9 09, and the last four bits come from the low half of 09.
      uint32_t value = 0x9E3779B9u & (width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1));
      unsigned char le[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
      s.WriteBits(le, width, true);
      // A known byte right behind the value shows whether the write or read moved the position by
      // exactly `width` bits.
      s.Write((unsigned char)0x5A);

      unsigned char skip[1];
      // At offset 0 there is nothing to skip, so the result of a zero-bit read is not checked.
      ASSERT_TRUE(s.ReadBits(skip, offset, true) || offset == 0);
      // Must start zeroed, since a narrow read leaves the upper bytes untouched and all four go
      // into `got`.
      unsigned char out[4] = {};
      ASSERT_TRUE(s.ReadBits(out, width, true)) << offset << "/" << width;
      uint32_t got = uint32_t(out[0]) | (uint32_t(out[1]) << 8) | (uint32_t(out[2]) << 16) | (uint32_t(out[3]) << 24);
      EXPECT_EQ(got, value) << "offset " << offset << " width " << width;
      unsigned char tail = 0;
      ASSERT_TRUE(s.Read(tail));
      EXPECT_EQ(tail, 0x5A) << "offset " << offset << " width " << width;
      EXPECT_EQ(s.GetNumberOfUnreadBits(), 0u);
    }
  }
}

// Message 83 for a dropped weapon: the one-bit flag moves the ammo field off byte
// boundaries, and every field still reads back exactly.
TEST(BitStream, ToolCreatedWithDroppedBitReadsBackExactly) {
  MsgToolCreated m;
  m.id.localSystemAddress = 0x1234;
  m.kind = 3;
  m.state.kind = 3;
  m.state.toolId = 9905;
  m.state.taken = 1;
  m.state.respawnTime = 30.5f;
  m.state.respawnCountdown = -0.25f;
  // Sixteen different entries, from -7.0 up to 15.5 in steps of 1.5, so a swapped row and column
  // would fail the comparison.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.state.world.m[r][c] = float(r * 4 + c) * 1.5f - 7.0f;
  m.state.dropped = true;
  m.state.ammo = -123456789;

  BitStream out;
  m.Write(out);
  // identifier 8 + id 16 + kind 32 + 5 * 32 + matrix 512 + 1 bit + ammo 32
  EXPECT_EQ(out.GetNumberOfBitsUsed(), 8u + 16 + 32 + 160 + 512 + 1 + 32);

  BitStream in(out.GetData(), out.GetNumberOfBytesUsed(), false);
  unsigned char id = 0;
  ASSERT_TRUE(in.Read(id));
  EXPECT_EQ(id, ID_USER_SERVER_TOOL_CREATED);
  MsgToolCreated r;
  ASSERT_TRUE(r.Read(in));
  EXPECT_EQ(r.id.localSystemAddress, 0x1234);
  EXPECT_EQ(r.kind, 3);
  EXPECT_EQ(r.state.kind, 3);
  EXPECT_EQ(r.state.toolId, 9905);
  EXPECT_EQ(r.state.taken, 1);
  EXPECT_EQ(r.state.respawnTime, 30.5f);
  EXPECT_EQ(r.state.respawnCountdown, -0.25f);
  EXPECT_EQ(std::memcmp(r.state.world.m, m.state.world.m, sizeof m.state.world.m), 0);
  EXPECT_TRUE(r.state.dropped);
  EXPECT_EQ(r.state.ammo, -123456789);

  // The same with the flag clear.
  m.state.dropped = false;
  BitStream out2;
  m.Write(out2);
  BitStream in2(out2.GetData(), out2.GetNumberOfBytesUsed(), false);
  in2.IgnoreBits(8);
  // `r` still holds dropped = true from the first read, so the check below proves that a clear
  // flag is stored, not just left alone.
  ASSERT_TRUE(r.Read(in2));
  EXPECT_FALSE(r.state.dropped);
  EXPECT_EQ(r.state.ammo, -123456789);
}

struct PastEndCase {
  // Labels a failure and also selects behaviour: the position check below exempts one case by this
  // exact text, so renaming that case means changing both places.
  const char* name;
  std::function<void(BitStream&)> write;
  std::function<bool(BitStream&)> read;
};

TEST(BitStream, ReadsPastTheEndFailCleanly) {
  // Only the result matters here; the string is thrown away.
  auto text = [](BitStream& s) {
    std::string t;
    return ReadNetText(s, t);
  };
  // Each case writes too little, or a length that must be refused. In "float after a bit" the bit
  // is read and 24 bits remain for a 32-bit float, so the position has already moved by one. For
  // 2^30 bytes the bit count is 2^33, which wraps to 0 in 32 bits, so a length check on that
  // product would let it through.
  const PastEndCase cases[] = {
      {"byte from nothing", [](BitStream&) {}, [](BitStream& s) { unsigned char b; return s.Read(b); }},
      {"bit from nothing", [](BitStream&) {}, [](BitStream& s) { bool b; return s.Read(b); }},
      {"int32 from 3 bytes", [](BitStream& s) { s.Write(uint16_t(1)); s.Write((unsigned char)2); },
       [](BitStream& s) { int32_t v; return s.Read(v); }},
      {"byte from 7 bits", [](BitStream& s) { unsigned char b = 0x7F; s.WriteBits(&b, 7); },
       [](BitStream& s) { unsigned char b; return s.Read(b); }},
      {"float after a bit", [](BitStream& s) { s.Write1(); s.Write(uint16_t(7)); s.Write((unsigned char)1); },
       [](BitStream& s) { bool b; float f; return s.Read(b) && s.Read(f); }},
      {"NetworkID from 1 byte", [](BitStream& s) { s.Write((unsigned char)1); },
       [](BitStream& s) { NetworkID id; return s.Read(id); }},
      {"text longer than the rest", [](BitStream& s) { s.Write(int32_t(10)); s.Write((unsigned char)'a'); },
       text},
      {"text with a negative length", [](BitStream& s) { s.Write(int32_t(-5)); s.Write(int32_t(0)); }, text},
      {"text of 2^30 bytes", [](BitStream& s) { s.Write(int32_t(1 << 30)); s.Write(int32_t(0)); }, text},
      {"text over the length limit",
       [](BitStream& s) {
         s.Write(int32_t(kMaxNetTextLength + 1));
         // Writes all kMaxNetTextLength + 1 characters, so the data is complete and only the
         // length limit can cause the refusal.
         for (int i = 0; i <= kMaxNetTextLength; ++i) s.Write((unsigned char)'x');
       },
       text},
      {"text length cut short", [](BitStream& s) { s.Write(uint16_t(3)); }, text},
  };
  for (const auto& c : cases) {
    BitStream s;
    c.write(s);
    unsigned int before = s.GetReadOffset();
    EXPECT_FALSE(c.read(s)) << c.name;
    // A failed read of a single field leaves the position where it was.
    if (std::string(c.name) != "float after a bit") {
      EXPECT_EQ(s.GetReadOffset(), before) << c.name;
    }
  }
  // A text exactly at the limit is accepted.
  BitStream ok;
  WriteNetText(ok, std::string(size_t(kMaxNetTextLength), 'y'));
  std::string t;
  EXPECT_TRUE(ReadNetText(ok, t));
  EXPECT_EQ(t.size(), size_t(kMaxNetTextLength));
}

// Every message cut anywhere before its end fails to read.
template <class M>
void ExpectEveryCutFails(const M& full, const char* name) {
  BitStream out;
  full.Write(out);
  unsigned total = out.GetNumberOfBitsUsed();
  // Starts at 8 so that the identifier is always whole; the first cut leaves no payload at all.
  for (unsigned bits = 8; bits < total; ++bits) {
    BitStream cut;
    cut.Write(out, bits);
    BitStream in(cut.GetData(), cut.GetNumberOfBytesUsed(), false);
    // A stream over whole bytes: only cuts that lose a whole byte or more can be seen.
    if (cut.GetNumberOfBytesUsed() == out.GetNumberOfBytesUsed()) continue;
    // Skipped cuts are those that still fill the last byte: for a 24-bit message, 17 to 23 bits
    // still use three bytes, while 16 bits use two and must fail.
    in.IgnoreBits(8);
    M m;
    EXPECT_FALSE(m.Read(in)) << name << " cut at " << bits << " bits";
  }
  // The uncut message has to read, otherwise a Read that refuses everything would pass the loop
  // above.
  BitStream in(out.GetData(), out.GetNumberOfBytesUsed(), false);
  in.IgnoreBits(8);
  M m;
  EXPECT_TRUE(m.Read(in)) << name;
}

TEST(BitStream, EveryMessageCutShortFails) {
  MsgJoinRequest join;
  // Texts are filled in so that cuts also fall inside the characters, not only inside the length.
  join.playerName = "Player";
  join.configKey = "soldier";
  ExpectEveryCutFails(join, "76");
  MsgEntityJoined joined;
  joined.playerName = "Player (0)";
  joined.personFile = "persons/mp.prs";
  ExpectEveryCutFails(joined, "77");
  MsgEntityCreated created;
  created.weaponName = "rifle";
  ExpectEveryCutFails(created, "78");
  ExpectEveryCutFails(MsgNetworkIdOnly{}, "79");
  MsgToolCreated tool;
  tool.state.dropped = true;
  ExpectEveryCutFails(tool, "83");
  ExpectEveryCutFails(MsgDropWeapon{}, "85");
  ExpectEveryCutFails(MsgMatchStats{}, "86");
  ExpectEveryCutFails(MsgMatchFinish{}, "87");
  ExpectEveryCutFails(MsgTimeUpdate{}, "90");
  ExpectEveryCutFails(MsgCreateProjectile{}, "91");
  RpcChangeWeaponArgs weapon;
  weapon.weaponName = "shotgun";
  BitStream w;
  weapon.Write(w);
  // Call arguments have no identifier in front, so they are read from the first bit and do not fit
  // the helper, which skips eight. Only the loss of the last byte is tried.
  BitStream wcut(w.GetData(), w.GetNumberOfBytesUsed() - 1, false);
  EXPECT_FALSE(weapon.Read(wcut));
}

TEST(BitStream, ExplosionRelayWithoutPositionIsComplete) {
  MsgProjectileExplosion relay;
  relay.shooter.localSystemAddress = 7;
  // No flag is sent for this: identifier and shooter already fill the 3 bytes, so the reader has
  // to tell from whether anything follows the shooter. A cut right after the shooter is therefore
  // a valid message, which the every-cut check would reject.
  relay.hasPosition = false;
  BitStream out;
  relay.Write(out);
  EXPECT_EQ(out.GetNumberOfBytesUsed(), 3u);
  BitStream in(out.GetData(), out.GetNumberOfBytesUsed(), false);
  in.IgnoreBits(8);
  MsgProjectileExplosion r;
  ASSERT_TRUE(r.Read(in));
  EXPECT_FALSE(r.hasPosition);
  EXPECT_EQ(r.shooter.localSystemAddress, 7);

  // A position cut short is not.
  BitStream partial;
  partial.Write((unsigned char)ID_PROJECTILE_EXPLOSION);
  partial.Write(uint16_t(7));
  // One float of the position's three: something follows the shooter, so it is not the short form,
  // yet it is too little for a position.
  partial.Write(1.0f);
  BitStream in2(partial.GetData(), partial.GetNumberOfBytesUsed(), false);
  in2.IgnoreBits(8);
  EXPECT_FALSE(r.Read(in2));
}

}  // namespace
