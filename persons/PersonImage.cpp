// Field tables of the person image and the person file reader.
#include "persons/PersonImage.h"

#include <cstring>

#include "Platform/LittleEndian.h"

// Builds the table that ties each stored byte range of the person image to a member of Person. It
// is the single description of the layout for both DecodePersonImage and EncodePersonImage, so a
// changed row changes reading and writing together. The table is a function-local static: it is
// built on the first call and the same vector is returned afterwards, so the reference and its
// data pointer stay usable for the rest of the run.
const std::vector<imagecodec::Field>& PersonImageFields() {
  // A row gives the byte offset in the image, the element kind, the element count and the member.
  // The kind sets the width and not the C++ type: yaw is a float but is listed as U32. A row must
  // end at or before the offset of the next one: inventory starts at 4664 and takes 512 * 4 = 2048
  // bytes, which ends at 6712, where handSlots begins. Rows need not touch; active ends at 553 and
  // startHealth begins at 560, and the bytes between them belong to no row.
  static const std::vector<imagecodec::Field> fields = {
    IMAGE_FIELD(Person, 0, U8, 544, modelFile),
    IMAGE_FIELD(Person, 544, U32, 1, group),
    IMAGE_FIELD(Person, 548, U32, 1, type),
    IMAGE_FIELD(Person, 552, U8, 1, active),
    IMAGE_FIELD(Person, 560, U32, 1, startHealth),
    IMAGE_FIELD(Person, 564, U32, 1, turretFlag),
    IMAGE_FIELD(Person, 568, U32, 1, aiRange1),
    IMAGE_FIELD(Person, 572, U32, 1, aiRange2),
    IMAGE_FIELD(Person, 576, U32, 1, viewAngle),
    IMAGE_FIELD(Person, 580, U32, 1, aiRange3),
    IMAGE_FIELD(Person, 700, U32, 1, attitude),
    IMAGE_FIELD(Person, 708, U32, 1, aiRange4),
    IMAGE_FIELD(Person, 812, U32, 1, ownReach),
    IMAGE_FIELD(Person, 816, U32, 1, ownDamageBase),
    IMAGE_FIELD(Person, 820, U32, 1, ownDamageSpread),
    IMAGE_FIELD(Person, 1136, U8, 128, attachRightHand),
    IMAGE_FIELD(Person, 1264, U8, 128, attachLeftHand),
    IMAGE_FIELD(Person, 1392, U8, 512, attachLimbs),
    IMAGE_FIELD(Person, 1904, U8, 128, attachBody),
    IMAGE_FIELD(Person, 2032, U8, 128, attachHead),
    IMAGE_FIELD(Person, 2160, U8, 128, technicalName),
    IMAGE_FIELD(Person, 2304, U8, 704, emitterFiles),
    IMAGE_FIELD(Person, 3192, U8, 256, soundPath),
    IMAGE_FIELD(Person, 3962, U8, 128, attachNeck),
    IMAGE_FIELD(Person, 4220, U32, 1, soundRange),
    IMAGE_FIELD(Person, 4272, U32, 1, heroInput),
    IMAGE_FIELD(Person, 4316, U8, 128, fileName),
    IMAGE_FIELD(Person, 4444, U8, 1, placed),
    IMAGE_FIELD(Person, 4448, U32, 3, position),
    IMAGE_FIELD(Person, 4464, U32, 1, yaw),
    IMAGE_FIELD(Person, 4476, U32, 1, spawnerValue),
    IMAGE_FIELD(Person, 4480, U8, 1, spawned),
    IMAGE_FIELD(Person, 4481, U8, 1, showFlag),
    IMAGE_FIELD(Person, 4488, U32, 1, wanderRadius),
    IMAGE_FIELD(Person, 4496, U8, 1, followsHero),
    IMAGE_FIELD(Person, 4500, U8, 1, shadowByte),
    IMAGE_FIELD(Person, 4501, U8, 1, spawnerByte),
    IMAGE_FIELD(Person, 4630, U8, 1, slotUsed),
    IMAGE_FIELD(Person, 4632, U32, 1, modelIndex),
    IMAGE_FIELD(Person, 4636, U32, 1, texture),
    IMAGE_FIELD(Person, 4644, U8, 1, hidden),
    IMAGE_FIELD(Person, 4648, U32, 1, idleMotion),
    IMAGE_FIELD(Person, 4652, U32, 1, squad),
    IMAGE_FIELD(Person, 4660, U32, 1, deathFlag),
    IMAGE_FIELD(Person, 4664, U32, 512, inventory),
    IMAGE_FIELD(Person, 6712, U32, 24, handSlots),
    IMAGE_FIELD(Person, 6960, U8, 1, turnOnlyHold),
    IMAGE_FIELD(Person, 6962, U8, 1, attacksHostiles),
    IMAGE_FIELD(Person, 6969, U8, 1, noAI),
    IMAGE_FIELD(Person, 7114, U8, 1, aiOffB),
    IMAGE_FIELD(Person, 7115, U8, 1, moveBlock),
    IMAGE_FIELD(Person, 7264, U32, 1, deathTime),
    IMAGE_FIELD(Person, 7268, U8, 1, holdMode),
    IMAGE_FIELD(Person, 7272, U32, 1, viewValue),
    IMAGE_FIELD(Person, 7312, U32, 1, partnerPerson),
    IMAGE_FIELD(Person, 7316, U8, 1, baseLocked),
    IMAGE_FIELD(Person, 7325, U8, 1, usesSharedAnimSet),
    IMAGE_FIELD(Person, 7326, U8, 1, fixedAnimSet),
    IMAGE_FIELD(Person, 7328, U32, 1, sharedAnimSet),
    IMAGE_FIELD(Person, 7332, U32, 1, sharedAnimSetTool),
    IMAGE_FIELD(Person, 7340, U8, 1, dead),
    IMAGE_FIELD(Person, 7341, U8, 1, disabled),
    IMAGE_FIELD(Person, 7344, U32, 3, homePoint),
    IMAGE_FIELD(Person, 7356, U8, 1, modelSetUp),
    IMAGE_FIELD(Person, 7360, U32, 3, bodyPosition),
    IMAGE_FIELD(Person, 7372, U32, 3, routeOrigin),
    IMAGE_FIELD(Person, 7384, U32, 3, lookTarget),
    IMAGE_FIELD(Person, 7396, U32, 3, walkTarget),
    IMAGE_FIELD(Person, 7408, U32, 3, savedPosition),
    IMAGE_FIELD(Person, 7420, U32, 3, moveDirection),
    IMAGE_FIELD(Person, 7432, U32, 1, routePoint),
    IMAGE_FIELD(Person, 7436, U32, 1, prevRoutePoint),
    IMAGE_FIELD(Person, 7440, U32, 1, destinationWayPoint),
    IMAGE_FIELD(Person, 7444, U8, 1, routeFollowing),
    IMAGE_FIELD(Person, 7445, U8, 1, firstRouteLeg),
    IMAGE_FIELD(Person, 7452, U16, 1, routePointIndex),
    IMAGE_FIELD(Person, 7456, U32, 1, setupValue),
    IMAGE_FIELD(Person, 7464, U32, 1, rootLength),
    IMAGE_FIELD(Person, 7468, U32, 1, rootStepB),
    IMAGE_FIELD(Person, 7472, U32, 1, rootStepFade),
    IMAGE_FIELD(Person, 7488, U8, 1, idleRefused),
    IMAGE_FIELD(Person, 7489, U8, 1, afterTurnMotion),
    IMAGE_FIELD(Person, 7490, U8, 1, prevAiState),
    IMAGE_FIELD(Person, 7491, U8, 1, aiState),
    IMAGE_FIELD(Person, 7496, U32, 1, reloadFollowUpA),
    IMAGE_FIELD(Person, 7500, U32, 1, reloadFollowUpB),
    IMAGE_FIELD(Person, 7504, U32, 1, pendingAiState),
    IMAGE_FIELD(Person, 7508, U32, 1, motionBase),
    IMAGE_FIELD(Person, 7512, U32, 1, motionBaseB),
    IMAGE_FIELD(Person, 7517, U8, 1, bodyFlag),
    IMAGE_FIELD(Person, 7525, U8, 1, selfIllum),
    IMAGE_FIELD(Person, 7526, U8, 1, renderByteB),
    IMAGE_FIELD(Person, 7527, U8, 1, bumpMapped),
    IMAGE_FIELD(Person, 7528, U8, 1, shadowAlphaTexture),
    IMAGE_FIELD(Person, 7532, U32, 1, renderValue),
    IMAGE_FIELD(Person, 7536, U32, 1, normalMap),
    IMAGE_FIELD(Person, 7604, U32, 128, attachmentFrame),
    IMAGE_FIELD(Person, 8116, U32, 128, attachmentMotion),
    IMAGE_FIELD(Person, 8628, U32, 128, attachedModels),
    IMAGE_FIELD(Person, 17368, U8, 1, aiOffA),
    IMAGE_FIELD(Person, 17369, U8, 1, anchorFlag),
    IMAGE_FIELD(Person, 17372, U32, 3, anchorPoint),
    IMAGE_FIELD(Person, 17389, U8, 1, slideActive),
    IMAGE_FIELD(Person, 17448, U8, 1, nearTriggerArmed),
    IMAGE_FIELD(Person, 17452, U32, 1, nearTrigger),
    IMAGE_FIELD(Person, 17456, U32, 1, nearDistance),
    IMAGE_FIELD(Person, 17460, U8, 1, farTriggerArmed),
    IMAGE_FIELD(Person, 17464, U32, 1, farTrigger),
    IMAGE_FIELD(Person, 17468, U32, 1, farDistance),
    IMAGE_FIELD(Person, 17472, U8, 1, combatByte),
    IMAGE_FIELD(Person, 17473, U8, 1, aimSweep),
    IMAGE_FIELD(Person, 17474, U8, 1, aimAtPerson),
    IMAGE_FIELD(Person, 17476, U32, 1, aimPerson),
    IMAGE_FIELD(Person, 17480, U8, 1, aimAtModel),
    IMAGE_FIELD(Person, 17484, U32, 1, aimModel),
    IMAGE_FIELD(Person, 17492, U32, 1, collideValueA),
    IMAGE_FIELD(Person, 17496, U8, 1, wayTraceOff),
    IMAGE_FIELD(Person, 17497, U8, 1, collideValueB),
    IMAGE_FIELD(Person, 17500, U32, 1, aiTarget),
    IMAGE_FIELD(Person, 17508, U32, 1, aiIndexC),
    IMAGE_FIELD(Person, 17548, U8, 1, timedFlag),
    IMAGE_FIELD(Person, 17552, U32, 1, timedStart),
    IMAGE_FIELD(Person, 17556, U32, 1, timedDuration),
    IMAGE_FIELD(Person, 17616, U32, 1, aiIndexA),
    IMAGE_FIELD(Person, 17620, U32, 1, aiIndexB),
    IMAGE_FIELD(Person, 17624, U8, 1, aiByte),
    IMAGE_FIELD(Person, 17628, U32, 1, viewCos),
    IMAGE_FIELD(Person, 17632, U32, 1, spotTurnStartYaw),
    IMAGE_FIELD(Person, 17636, U32, 1, spotTurnEndYaw),
    IMAGE_FIELD(Person, 17640, U32, 1, turnFraction),
    IMAGE_FIELD(Person, 17648, U8, 1, turnActive),
    IMAGE_FIELD(Person, 17652, U32, 1, turnStartYaw),
    IMAGE_FIELD(Person, 17656, U32, 1, turnTargetYaw),
    IMAGE_FIELD(Person, 17660, U32, 1, turnRate),
    IMAGE_FIELD(Person, 17672, U32, 33, keyBonePositions),
    IMAGE_FIELD(Person, 17885, U8, 1, hideRole1),
    IMAGE_FIELD(Person, 17888, U32, 1, headBone),
    IMAGE_FIELD(Person, 17984, U32, 1, aimYaw),
    IMAGE_FIELD(Person, 17988, U32, 1, aimTargetYaw),
    IMAGE_FIELD(Person, 18036, U8, 1, spawnerMade),
    IMAGE_FIELD(Person, 18037, U8, 1, entityDriven),
    IMAGE_FIELD(Person, 18040, U32, 1, timeStamp),
    IMAGE_FIELD(Person, 18044, U32, 1, interval),
    IMAGE_FIELD(Person, 18050, U8, 1, pendingDestination),
    IMAGE_FIELD(Person, 18052, U32, 3, pendingDestinationPoint),
    IMAGE_FIELD(Person, 18064, U8, 1, pendingLeg),
    IMAGE_FIELD(Person, 18088, U8, 1, spawnerLink),
    IMAGE_FIELD(Person, 18092, U32, 1, spawnerIndex),
    IMAGE_FIELD(Person, 18096, U32, 1, health),
    IMAGE_FIELD(Person, 18100, U32, 1, maxHealth),
    IMAGE_FIELD(Person, 18104, U32, 3, startPosition),
    IMAGE_FIELD(Person, 18116, U8, 1, throwState),
    IMAGE_FIELD(Person, 18117, U8, 1, thrownFlag),
    IMAGE_FIELD(Person, 18120, U32, 1, thrownProjectile),
    IMAGE_FIELD(Person, 18124, U32, 1, aimFraction),
    IMAGE_FIELD(Person, 18128, U32, 1, shotSpreadFactor),
    IMAGE_FIELD(Person, 18148, U32, 1, weaponRange),
    IMAGE_FIELD(Person, 18156, U32, 2, setupClearedWords),
    IMAGE_FIELD(Person, 18164, U32, 1, aiIndexD),
    IMAGE_FIELD(Person, 18616, U32, 3, centre),
    IMAGE_FIELD(Person, 18656, U32, 3, previousPosition),
    IMAGE_FIELD(Person, 18668, U8, 1, playerControlled),
    IMAGE_FIELD(Person, 18856, U32, 1, linkedValue),
    IMAGE_FIELD(Person, 18860, U32, 1, linkedModel),
    IMAGE_FIELD(Person, 18876, U8, 1, singleTrack),
    IMAGE_FIELD(Person, 18880, Track, 1, trackA),
    IMAGE_FIELD(Person, 18936, Track, 1, trackB),
    IMAGE_FIELD(Person, 18992, Track, 1, fadeTrackA),
    IMAGE_FIELD(Person, 19048, Track, 1, fadeTrackB),
    IMAGE_FIELD(Person, 19116, U32, 1, headPitchLook),
    IMAGE_FIELD(Person, 19120, U32, 1, headYaw),
    IMAGE_FIELD(Person, 19140, U32, 1, aimPitch),
    IMAGE_FIELD(Person, 19144, U8, 1, walkOnly),
    IMAGE_FIELD(Person, 19168, U8, 1, burnState),
    IMAGE_FIELD(Person, 19172, U32, 1, burnStart),
    IMAGE_FIELD(Person, 19176, U32, 1, burnDuration),
    IMAGE_FIELD(Person, 19437, U8, 1, baseKind),
    IMAGE_FIELD(Person, 19438, U8, 1, lastEventCode),
    IMAGE_FIELD(Person, 19444, U32, 1, weaponAmmo),
    IMAGE_FIELD(Person, 19448, U8, 1, reloading),
    IMAGE_FIELD(Person, 19456, U32, 1, magazine),
    IMAGE_FIELD(Person, 19580, U8, 1, holdA),
    IMAGE_FIELD(Person, 19588, U32, 3, turretAimDir),
    IMAGE_FIELD(Person, 19600, U8, 1, holdB),
    IMAGE_FIELD(Person, 19601, U8, 1, entityLike),
    IMAGE_FIELD(Person, 19616, U32, 1, colliderCount),
    IMAGE_FIELD(Person, 19640, U32, 3, boundsMin),
    IMAGE_FIELD(Person, 19652, U32, 3, boundsMax),
    IMAGE_FIELD(Person, 19664, U8, 1, boundsBuilt),
    IMAGE_FIELD(Person, 19672, U32, 3, pushVelocity),
    IMAGE_FIELD(Person, 19716, U32, 16, personMatrix),
    IMAGE_FIELD(Person, 19780, U32, 128, emitterSlots),
    IMAGE_FIELD(Person, 20292, U32, 128, emitterSlots2),
    IMAGE_FIELD(Person, 20812, U8, 8, hideRoles),
    IMAGE_FIELD(Person, 20856, U32, 1, renderIndex),
    IMAGE_FIELD(Person, 20868, U32, 3, boxMin),
    IMAGE_FIELD(Person, 20880, U32, 3, boxMax),
    IMAGE_FIELD(Person, 20892, U32, 3, boundsCentre),
    IMAGE_FIELD(Person, 20904, U32, 3, boundsHalfSize),
    IMAGE_FIELD(Person, 20916, U32, 1, lodCount),
    IMAGE_FIELD(Person, 20920, U32, 8, lodModels),
    IMAGE_FIELD(Person, 20952, U32, 1024, boneTrackMaps),
    IMAGE_FIELD(Person, 25048, U32, 1, lodLevel),
    IMAGE_FIELD(Person, 25052, U32, 1024, lodBoneMaps),
    IMAGE_FIELD(Person, 29152, U32, 512, stepSounds),
    IMAGE_FIELD(Person, 31200, U8, 1, lastStepSurface),
    IMAGE_FIELD(Person, 31201, U8, 1, lastStepVariant),
    IMAGE_FIELD(Person, 31216, U32, 4, soundSets[0].variants),
    IMAGE_FIELD(Person, 31232, U8, 1, soundSets[0].playedLast),
    IMAGE_FIELD(Person, 31233, U8, 1, soundSets[0].count),
    IMAGE_FIELD(Person, 31236, U32, 1, soundSets[0].playing),
    IMAGE_FIELD(Person, 31240, U32, 4, soundSets[1].variants),
    IMAGE_FIELD(Person, 31256, U8, 1, soundSets[1].playedLast),
    IMAGE_FIELD(Person, 31257, U8, 1, soundSets[1].count),
    IMAGE_FIELD(Person, 31260, U32, 1, soundSets[1].playing),
    IMAGE_FIELD(Person, 31264, U32, 4, soundSets[2].variants),
    IMAGE_FIELD(Person, 31280, U8, 1, soundSets[2].playedLast),
    IMAGE_FIELD(Person, 31281, U8, 1, soundSets[2].count),
    IMAGE_FIELD(Person, 31284, U32, 1, soundSets[2].playing),
    IMAGE_FIELD(Person, 31288, U32, 4, soundSets[3].variants),
    IMAGE_FIELD(Person, 31304, U8, 1, soundSets[3].playedLast),
    IMAGE_FIELD(Person, 31305, U8, 1, soundSets[3].count),
    IMAGE_FIELD(Person, 31308, U32, 1, soundSets[3].playing),
    IMAGE_FIELD(Person, 31312, U32, 4, soundSets[4].variants),
    IMAGE_FIELD(Person, 31328, U8, 1, soundSets[4].playedLast),
    IMAGE_FIELD(Person, 31329, U8, 1, soundSets[4].count),
    IMAGE_FIELD(Person, 31332, U32, 1, soundSets[4].playing),
    IMAGE_FIELD(Person, 31336, U32, 4, soundSets[5].variants),
    IMAGE_FIELD(Person, 31352, U8, 1, soundSets[5].playedLast),
    IMAGE_FIELD(Person, 31353, U8, 1, soundSets[5].count),
    IMAGE_FIELD(Person, 31356, U32, 1, soundSets[5].playing),
    IMAGE_FIELD(Person, 31360, U32, 4, soundSets[6].variants),
    IMAGE_FIELD(Person, 31376, U8, 1, soundSets[6].playedLast),
    IMAGE_FIELD(Person, 31377, U8, 1, soundSets[6].count),
    IMAGE_FIELD(Person, 31380, U32, 1, soundSets[6].playing),
    IMAGE_FIELD(Person, 31384, U32, 4, soundSets[7].variants),
    IMAGE_FIELD(Person, 31400, U8, 1, soundSets[7].playedLast),
    IMAGE_FIELD(Person, 31401, U8, 1, soundSets[7].count),
    IMAGE_FIELD(Person, 31404, U32, 1, soundSets[7].playing),
    IMAGE_FIELD(Person, 31408, U32, 4, soundSets[8].variants),
    IMAGE_FIELD(Person, 31424, U8, 1, soundSets[8].playedLast),
    IMAGE_FIELD(Person, 31425, U8, 1, soundSets[8].count),
    IMAGE_FIELD(Person, 31428, U32, 1, soundSets[8].playing),
    IMAGE_FIELD(Person, 31432, U32, 4, soundSets[9].variants),
    IMAGE_FIELD(Person, 31448, U8, 1, soundSets[9].playedLast),
    IMAGE_FIELD(Person, 31449, U8, 1, soundSets[9].count),
    IMAGE_FIELD(Person, 31452, U32, 1, soundSets[9].playing),
    IMAGE_FIELD(Person, 31456, U32, 4, soundSets[10].variants),
    IMAGE_FIELD(Person, 31472, U8, 1, soundSets[10].playedLast),
    IMAGE_FIELD(Person, 31473, U8, 1, soundSets[10].count),
    IMAGE_FIELD(Person, 31476, U32, 1, soundSets[10].playing),
    IMAGE_FIELD(Person, 31480, U32, 4, soundSets[11].variants),
    IMAGE_FIELD(Person, 31496, U8, 1, soundSets[11].playedLast),
    IMAGE_FIELD(Person, 31497, U8, 1, soundSets[11].count),
    IMAGE_FIELD(Person, 31500, U32, 1, soundSets[11].playing),
    IMAGE_FIELD(Person, 31504, U32, 4, soundSets[12].variants),
    IMAGE_FIELD(Person, 31520, U8, 1, soundSets[12].playedLast),
    IMAGE_FIELD(Person, 31521, U8, 1, soundSets[12].count),
    IMAGE_FIELD(Person, 31524, U32, 1, soundSets[12].playing),
    IMAGE_FIELD(Person, 31528, U32, 4, soundSets[13].variants),
    IMAGE_FIELD(Person, 31544, U8, 1, soundSets[13].playedLast),
    IMAGE_FIELD(Person, 31545, U8, 1, soundSets[13].count),
    IMAGE_FIELD(Person, 31548, U32, 1, soundSets[13].playing),
    IMAGE_FIELD(Person, 31552, U32, 4, weaponSounds.fire),
    IMAGE_FIELD(Person, 31568, U32, 1, weaponSounds.fireCount),
    IMAGE_FIELD(Person, 31572, U32, 4, weaponSounds.afire),
    IMAGE_FIELD(Person, 31588, U32, 1, weaponSounds.afireCount),
    IMAGE_FIELD(Person, 31592, U32, 19, weaponSounds.single),
    IMAGE_FIELD(Person, 31872, U8, 2, extraOn),
    IMAGE_FIELD(Person, 31876, U32, 2, extraStart),
    IMAGE_FIELD(Person, 31884, U32, 2, extraAngle),
    IMAGE_FIELD(Person, 31914, U8, 1, ragdollBuilt),
    IMAGE_FIELD(Person, 31915, U8, 1, ragdollMode),
    IMAGE_FIELD(Person, 31920, U8, 36, deathHit),
    IMAGE_FIELD(Person, 33208, U8, 1, altBaseFlag),
    IMAGE_FIELD(Person, 33220, U8, 1, carrying),
    IMAGE_FIELD(Person, 33260, U16, 12288, woundTriangles),
    IMAGE_FIELD(Person, 163298, U8, 1, animationPaused),
    IMAGE_FIELD(Person, 163328, U8, 1, aimOverride),
  };
  // Repeated groups in the table follow a fixed stride that a new row has to keep. The soundSets
  // entries are 24 bytes apart: set i has its variants at 31216 + 24 * i, playedLast 16 bytes
  // further, count at 17 and playing at 20. Set 13 therefore starts at 31528 and ends at 31552,
  // where weaponSounds.fire begins. The four tracks from 18880 are 56 bytes apart in the same way.
  return fields;
}

// Does for one extra-model entry what PersonImageFields does for the person, with offsets counted
// from the start of the entry and not from the start of the file. DecodeExtraModel and
// EncodeExtraModel share it, and it too is built once and kept.
const std::vector<imagecodec::Field>& ExtraModelFields() {
  // The name starts at the odd offset 5 and takes 387 bytes, so it ends at 392, exactly where
  // offset begins. Byte 4 has no row, and neither do 416 to 427 or 436 to 467. The four vectors of
  // further lie in two pairs, at 468 and 480 and then at 516 and 528, so their positions can't be
  // computed from one stride. The last row ends at 540, well inside the 616 bytes an entry may
  // have.
  static const std::vector<imagecodec::Field> fields = {
      IMAGE_FIELD(ExtraModel, 0, U32, 1, bone),
      IMAGE_FIELD(ExtraModel, 5, U8, 387, meshName),
      IMAGE_FIELD(ExtraModel, 392, U32, 3, offset),
      IMAGE_FIELD(ExtraModel, 404, U32, 3, angles),
      IMAGE_FIELD(ExtraModel, 428, U32, 1, modelIndex),
      IMAGE_FIELD(ExtraModel, 432, U32, 1, showTime),
      IMAGE_FIELD(ExtraModel, 468, U32, 3, further[0]),
      IMAGE_FIELD(ExtraModel, 480, U32, 3, further[1]),
      IMAGE_FIELD(ExtraModel, 516, U32, 3, further[2]),
      IMAGE_FIELD(ExtraModel, 528, U32, 3, further[3]),
  };
  return fields;
}

// Works in two steps: the codec lays the stored bytes over the record by the field table, then the
// ends of the text members are forced to zero. The base lets a caller decode a piece from the
// middle of the image: with base 4448 the first stored byte is the first byte of position.
// ParsePersonFile uses base 0, since its files store the image from the start. The bytes must hold
// at least `length` bytes, which the caller has to check first.
void DecodePersonImage(Person& person, const uint8_t* bytes, size_t length, size_t base) {
  const auto& f = PersonImageFields();
  // The decode has to come before the terminators, since stored bytes could otherwise overwrite
  // them. The person's image member goes to the codec together with the record, here and in
  // EncodePersonImage, so the two calls belong together and should be changed as a pair.
  imagecodec::Decode(f.data(), f.size(), &person, person.image, bytes, length, base);
  // Text fields are used as C strings: keep each one terminated.
  for (char* text : {person.modelFile + sizeof person.modelFile, person.fileName + sizeof person.fileName,
                     person.soundPath + sizeof person.soundPath, person.attachRightHand + 128,
                     person.attachLeftHand + 128, person.attachLimbs[0] + 128, person.attachLimbs[1] + 128,
                     person.attachLimbs[2] + 128, person.attachLimbs[3] + 128, person.attachBody + 128,
                     person.attachHead + 128, person.attachNeck + 128})
    text[-1] = 0;
  // Each row of emitterFiles holds a name of its own, so each gets its own terminator. As with the
  // pointers above, which stand one past the end of a text, the last byte is given up: a 128-byte
  // text keeps at most 127 characters. The terminators are written for any base and length, even
  // when the decoded range doesn't touch the texts.
  for (char* name : person.emitterFiles) name[sizeof person.emitterFiles[0] - 1] = 0;
}

// The counterpart of DecodePersonImage: it uses the same table and image member, and leaves the
// person unchanged. To write back a piece that was read with some base and length, pass the same
// two values; note that they come in the opposite order here, base first and then length, and both
// are size_t, so the compiler won't notice a swap.
std::vector<uint8_t> EncodePersonImage(const Person& person, size_t base, size_t length) {
  const auto& f = PersonImageFields();
  return imagecodec::Encode(f.data(), f.size(), &person, person.image, base, length);
}

// Decodes one entry from its own first byte, so the base is always 0 and `bytes` must already
// point at the entry. A length below the full entry size is a normal case: ParsePersonFile passes
// the entry size S stored in the file. Only the stored data is taken over; modelIndex is decoded
// like any other number and no model is loaded for it.
void DecodeExtraModel(ExtraModel& entry, const uint8_t* bytes, size_t length) {
  const auto& f = ExtraModelFields();
  imagecodec::Decode(f.data(), f.size(), &entry, entry.image, bytes, length, 0);
  // Runs after the decode for the same reason as in DecodePersonImage: a name that fills all its
  // bytes would otherwise have no end. It is written even when the length stops short of the name.
  entry.meshName[sizeof entry.meshName - 1] = 0;
}

// Produces the first `length` bytes of an entry, as the base is fixed at 0. The bytes hold the
// entry alone; the size word that stands before the two entries in a person file isn't part of the
// result and has to be written by the caller.
std::vector<uint8_t> EncodeExtraModel(const ExtraModel& entry, size_t length) {
  const auto& f = ExtraModelFields();
  return imagecodec::Encode(f.data(), f.size(), &entry, entry.image, 0, length);
}

// Walks the file once from front to back: length word, image, and then optionally the size word
// and two entries. Each length is checked against both the record and the bytes left before
// anything is decoded with it. The error text is set only on a refusal and keeps its old content
// on success. A refusal that comes after the image has been decoded leaves that image in the
// person, so a caller must go by the return value and not by the contents of the record.
bool ParsePersonFile(const uint8_t* data, size_t size, Person& person, std::string& error, bool* entriesRead) {
  // Set before the first check, so each early return, the successful one for a file without
  // entries included, reports false. The pointer may be null when the caller doesn't care.
  if (entriesRead) *entriesRead = false;
  le::Reader r(data, size);
  const uint32_t n = r.u32();
  // Tested before n is used: with fewer than four bytes in the file there is no length to judge.
  if (!r.ok()) {
    error = "the file is shorter than its image length";
    return false;
  }
  // An image may be shorter than the record, but not longer. With n = 544 only modelFile is
  // covered, and n = 0 is accepted too. This test comes before the one on the remaining bytes, so
  // an oversized length is reported as such even when the file is also too short for it.
  if (n > PERSON_RECORD_SIZE) {
    error = "image length " + std::to_string(n) + " exceeds the person record";
    return false;
  }
  // Guards the decode below, which is given a bare pointer and n and reads from the file data
  // directly, not through the reader.
  if (n > r.remaining()) {
    error = "the file ends inside the person image";
    return false;
  }
  // The reader stands at 4 here, just behind the length word. Decoding from the raw pointer
  // doesn't move it, hence the separate skip by the same n; without it the size word would be read
  // from inside the image.
  DecodePersonImage(person, data + r.pos(), n, 0);
  r.skip(n);
  // A valid end of the file: the extra models are optional. One to three leftover bytes are not
  // treated as an end; they go on to the size word and are refused there as cut short.
  if (r.remaining() == 0) return true;
  const uint32_t s = r.u32();
  // The ok test has to come first, since s has no meaning after a failed read, and the message is
  // chosen by the same test. The number in the text is written out by hand, so it must be kept in
  // step with EXTRA_MODEL_SIZE.
  if (!r.ok() || s > EXTRA_MODEL_SIZE) {
    error = r.ok() ? "extra-model entry size " + std::to_string(s) + " exceeds 616" : "the entry size is cut short";
    return false;
  }
  // Requires room for both entries before the first is decoded, so a file never delivers only one
  // of them. With s = 616, 1231 remaining bytes give 615 and are refused, while 1232 give 616 and
  // pass. Bytes beyond the two entries are accepted and ignored.
  if (r.remaining() / 2 < s) {
    error = "the file ends inside an extra-model entry";
    return false;
  }
  // Both entries have the same size s, so the position advances by s each time. The room check
  // above counts on exactly two entries; if extraModels ever gets another length, its divisor has
  // to change as well. A size of 0 decodes nothing from the file, but the names still get their
  // terminators.
  for (ExtraModel& e : person.extraModels) {
    DecodeExtraModel(e, data + r.pos(), s);
    r.skip(s);
  }
  // Reached only after both entries were decoded, so true tells the caller that their mesh names
  // and placement came from the file.
  if (entriesRead) *entriesRead = true;
  return true;
}
