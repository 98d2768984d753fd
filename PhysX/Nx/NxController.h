/*
 * Declares the settings, hit reports, controllers and manager for moving characters through a
 * scene. A descriptor carries the starting values, and the manager's createController turns it
 * into a controller; controller constructors are not public, so callers get one from the manager
 * and hand it back with releaseController. Each controller keeps its own double-precision position
 * beside a scene actor, and updateControllers brings the actors to those positions. What a move
 * touches comes back as collision bits, while the descriptor's callback is the interface for
 * details of single hits.
 */
#pragma once
// Character controllers: kinematic capsules moved by collide-and-slide sweeps,
// with step climbing and hit reports.
#include <vector>

#include "PhysX/Nx/NxPhysics.h"

class NxController;

enum NxControllerType : int { NX_CONTROLLER_BOX, NX_CONTROLLER_CAPSULE, NX_CONTROLLER_FORCE_DWORD = 0x7fffffff };
// Separate bits, so one move can report several contacts at once: sides and down together give 1 |
// 4 = 5. Test with a mask, not with equality.
enum NxControllerFlag : int { NXCC_COLLISION_SIDES = 1, NXCC_COLLISION_UP = 2, NXCC_COLLISION_DOWN = 4 };
enum NxControllerAction : int { NX_ACTION_NONE, NX_ACTION_PUSH };
enum NxCCTInteractionFlag : int { NXIF_INTERACTION_INCLUDE, NXIF_INTERACTION_EXCLUDE, NXIF_INTERACTION_USE_FILTER };
enum NxCapsuleClimbingMode : int { CLIMB_EASY, CLIMB_CONSTRAINED };

// Doubles keep small steps from vanishing far from the origin: near 100000 a float advances in
// steps of about 0.008, a double in steps of about 1.5e-11.
struct NxExtendedVec3 {
  double x = 0, y = 0, z = 0;
  NxExtendedVec3() = default;
  NxExtendedVec3(double a, double b, double c) : x(a), y(b), z(c) {}
  void set(double a, double b, double c) { x = a; y = b; z = c; }
};

struct NxControllerShapeHit {
  NxController* controller = nullptr;
  NxShape* shape = nullptr;
  NxExtendedVec3 worldPos;
  NxVec3 worldNormal;
  NxU32 id = 0;
  NxVec3 dir;
  NxF32 length = 0;
};

struct NxControllersHit {
  NxController* controller = nullptr;
  NxController* other = nullptr;
};

// Both handlers are pure virtual, so a class interested in one kind of hit must still define the
// other and return an action for it.
class NxUserControllerHitReport {
 public:
  virtual ~NxUserControllerHitReport() = default;
  virtual NxControllerAction onShapeHit(const NxControllerShapeHit& hit) = 0;
  virtual NxControllerAction onControllerHit(const NxControllersHit& hit) = 0;
};

class NxControllerDesc {
 public:
  explicit NxControllerDesc(NxControllerType t) : type(t) {}
  virtual ~NxControllerDesc() = default;
  NxControllerType getType() const { return type; }
  // Zero passes each test and NaN fails it, because comparisons with NaN are false. It is virtual
  // so that a check through a base reference also covers a derived descriptor's own fields.
  virtual bool isValid() const { return slopeLimit >= 0 && stepOffset >= 0 && skinWidth >= 0; }

  NxControllerType type;
  NxExtendedVec3 position;
  NxHeightFieldAxis upDirection = NX_Y;
  // 0.707 is about the cosine of 45 degrees. A smaller value admits steeper ground: 0.5 stands for
  // 60 degrees.
  NxF32 slopeLimit = 0.707f;  // cosine of the steepest walkable slope
  NxF32 skinWidth = 0.1f;
  NxF32 stepOffset = 0.5f;
  NxUserControllerHitReport* callback = nullptr;
  NxCCTInteractionFlag interactionFlag = NXIF_INTERACTION_INCLUDE;
  void* userData = nullptr;
};

class NxCapsuleControllerDesc : public NxControllerDesc {
 public:
  NxCapsuleControllerDesc() : NxControllerDesc(NX_CONTROLLER_CAPSULE) {}
  // Radius and height start at 0, so a fresh capsule descriptor is invalid until the caller sets
  // both.
  bool isValid() const override { return NxControllerDesc::isValid() && radius > 0 && height > 0; }
  NxF32 radius = 0;
  // The full standing height is height + 2 * radius: 1.0 with a radius of 0.4 makes a capsule 1.8
  // tall.
  NxF32 height = 0;  // between the two hemisphere centres
  NxCapsuleClimbingMode climbingMode = CLIMB_EASY;
};

class NxController {
 public:
  virtual ~NxController();
  // Moves by disp (metres) against the shapes of the activeGroups bitmask;
  // collisionFlags receives NXCC_COLLISION_* bits.
  void move(const NxVec3& disp, NxU32 activeGroups, NxF32 minDist, NxU32& collisionFlags, NxF32 sharpness = 1.0f,
            const NxGroupsMask* groupsMask = nullptr);
  bool setPosition(const NxExtendedVec3& position);
  // This getter and the next two return the same pos_, so no smoothing happens here. The reference
  // follows later changes; copy it to remember an old position.
  const NxExtendedVec3& getPosition() const { return pos_; }
  const NxExtendedVec3& getFilteredPosition() const { return pos_; }
  const NxExtendedVec3& getDebugPosition() const { return pos_; }
  NxActor* getActor() const { return actor_; }
  // Stored as given, without the descriptor's range test, so the caller keeps it at zero or above.
  void setStepOffset(NxF32 offset) { stepOffset_ = offset; }
  NxF32 getStepOffset() const { return stepOffset_; }
  void setCollision(bool enabled) { collision_ = enabled; }
  // Each move first pushes the capsule out of a static surface it starts a
  // little inside of (off unless asked for).
  void setPushOut(bool on) { pushOut_ = on; }
  bool getPushOut() const { return pushOut_; }
  void setInteraction(NxCCTInteractionFlag flag) { interaction_ = flag; }
  NxCCTInteractionFlag getInteraction() const { return interaction_; }
  // The body is empty, so calling it has no effect on the controller.
  void reportSceneChanged() {}
  void* getUserData() const { return userData_; }
  NxControllerType getType() const { return type_; }
  // The controller whose capsule is this actor, or null.
  static NxController* ownerOf(const NxActor* actor);

 protected:
  NxController(NxScene* scene, const NxControllerDesc& desc);
  friend class NxControllerManager;
  // Members without an initializer here hold no defined value until the constructor sets them; a
  // new field needs one or the other.
  NxScene* scene_;
  NxActor* actor_ = nullptr;
  NxControllerType type_;
  NxExtendedVec3 pos_;
  NxF32 slopeLimit_, skinWidth_, stepOffset_;
  NxUserControllerHitReport* callback_;
  NxCCTInteractionFlag interaction_;
  void* userData_;
  bool collision_ = true;
  bool pushOut_ = false;
  // Kept in the base so that its methods can read the capsule's size without a cast; the public
  // getters are in NxCapsuleController.
  NxF32 radius_ = 0, height_ = 0;
};

class NxCapsuleController : public NxController {
 public:
  NxF32 getRadius() const { return radius_; }
  NxF32 getHeight() const { return height_; }
  bool setRadius(NxF32 radius);
  bool setHeight(NxF32 height);
  NxCapsuleClimbingMode getClimbingMode() const { return climbing_; }
  bool setClimbingMode(NxCapsuleClimbingMode mode) { climbing_ = mode; return true; }

 private:
  friend class NxControllerManager;
  NxCapsuleController(NxScene* scene, const NxCapsuleControllerDesc& desc);
  NxCapsuleClimbingMode climbing_;
};

class NxControllerManager {
 public:
  NxU32 getNbControllers() const { return (NxU32)controllers_.size(); }
  // An index at or past the count gives null instead of reading outside the vector.
  NxController* getController(NxU32 index) { return index < controllers_.size() ? controllers_[index] : nullptr; }
  // Capsule controllers only; a box descriptor gives null.
  NxController* createController(NxScene* scene, const NxControllerDesc& desc);
  void releaseController(NxController& controller);
  void purgeControllers();
  // Brings every controller's kinematic actor to the controller's position.
  void updateControllers();
  NxUserAllocator* getAllocator() const { return allocator_; }

 private:
  // The manager's constructor and destructor are private, so these two functions are the way to
  // make and destroy one; a local variable or a plain delete elsewhere does not compile.
  friend NxControllerManager* NxCreateControllerManager(NxUserAllocator*);
  friend void NxReleaseControllerManager(NxControllerManager*);
  explicit NxControllerManager(NxUserAllocator* a) : allocator_(a) {}
  ~NxControllerManager();
  NxUserAllocator* allocator_;
  std::vector<NxController*> controllers_;
};

NxControllerManager* NxCreateControllerManager(NxUserAllocator* allocator);
void NxReleaseControllerManager(NxControllerManager* manager);
