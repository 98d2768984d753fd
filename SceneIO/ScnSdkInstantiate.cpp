// Instantiation of a collection: the shared resources, the scenes (created, given
// by the notify object or supplied by the caller), scene instances, and
// everything that lives in a scene.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "SceneIO/ScnNames.h"
#include "SceneIO/ScnSdk.h"

namespace SCN {

namespace {

NxVec3 ToNx(const ScnVec3& v) { return NxVec3(v.x, v.y, v.z); }
NxMat34 ToNx(const ScnMat34& m) {
  NxMat33 r;
  r.setRowMajor(m.M.m);
  return NxMat34(r, ToNx(m.t));
}
NxMat34 Identity() {
  NxMat34 m;
  m.id();
  return m;
}

const char* IdText(const char* id) { return id && *id ? id : "null"; }
const char* Text(const char* s) { return s ? s : ""; }

// Creates a mesh from cooked bytes (the record's own, or cooked now).
template <class Mesh, class Create>
Mesh* FromBytes(const ScnByteArray& bytes, Create create) {
  ImportMemoryReadBuffer read(bytes.data(), bytes.size());
  return create(read);
}
template <class Mesh, class Desc, class Cook, class Create>
Mesh* CookAndCreate(const Desc& desc, Cook cook, Create create) {
  Mesh* mesh = nullptr;
  initCooking();
  ImportMemoryWriteBuffer written;
  if (cook(desc, written)) {
    ImportMemoryReadBuffer read(written.data, written.currentSize);
    mesh = create(read);
  }
  closeCooking();
  return mesh;
}

// Compartment settings equal as far as a reused compartment must match.
bool SameCompartment(const NxCompartmentDesc& a, const NxCompartmentDesc& b) {
  return a.type == b.type && a.deviceCode == b.deviceCode &&
         a.gridHashTablePower == b.gridHashTablePower && a.flags == b.flags &&
         std::fabs(a.gridHashCellSize - b.gridHashCellSize) <= 0.00001f &&
         std::fabs(a.timeScale - b.timeScale) <= 0.00001f;
}

// A point on the plane normal . x + d = 0: on the axis where the normal is
// largest (the lower axis on a tie).
NxVec3 PointOnPlane(const ScnVec3& n, float d) {
  const float c[3] = {n.x, n.y, n.z};
  int axis = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(c[i]) > std::fabs(c[axis])) axis = i;
  float p[3] = {0, 0, 0};
  if (c[axis] != 0) p[axis] = -d / c[axis];
  return NxVec3(p[0], p[1], p[2]);
}

}  // namespace

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------
bool ScnPhysicsInstantiator::instantiate(NxPhysicsSDK* sdk, SCN_userNotify* notify,
                                         NxScene* target, const NxMat34* rootPose) {
  failures_ = 0;
  expanding_.clear();
  if (!c_ || !sdk) return false;
  clearInstanceLinks(c_);
  createTriangleMeshes(sdk, notify);
  createConvexMeshes(sdk, notify);
  createCCDSkeletons(sdk, notify);
  createHeightFields(sdk, notify);
  createClothMeshes(sdk, notify);
  createSoftBodyMeshes(sdk, notify);
  if (!c_->mSceneInstances.items.empty()) {
    target_ = target;
    for (size_t i = 0; i < c_->mSceneInstances.size(); ++i)
      instantiateSceneInstance(*c_->mSceneInstances.items[i], sdk, notify, rootPose, 0);
  } else {
    for (size_t i = 0; i < c_->mScenes.size(); ++i)
      instantiateScene(c_->mScenes.items[i]->mId, false, sdk, notify, target, rootPose);
  }
  c_->mCurrentScene = nullptr;
  return failures_ == 0;
}

bool instantiateCollection(ScnPhysicsCollection* collection, NxPhysicsSDK* sdk, NxScene* scene,
                           const NxMat34* rootPose, SCN_userNotify* notify) {
  if (!collection || !sdk) return false;
  ScnPhysicsInstantiator instantiator(collection);
  return instantiator.instantiate(sdk, notify, scene, rootPose);
}

// ---------------------------------------------------------------------------
// Shared resources
// ---------------------------------------------------------------------------
void ScnPhysicsInstantiator::createTriangleMeshes(NxPhysicsSDK* sdk, SCN_userNotify* notify) {
  auto create = [sdk](const NxStream& s) { return sdk->createTriangleMesh(s); };
  for (auto& r : c_->mTriangleMeshes.items) {
    r->mInstance = nullptr;
    NxTriangleMeshDesc desc;
    const bool filled = copyToSdk(*r, desc);
    if (filled && notify && !notify->onBeforeCreate(desc, r->mUserProperties)) continue;
    NxTriangleMesh* mesh = nullptr;
    if (filled && r->mCookedDataSize != 0) {
      mesh = FromBytes<NxTriangleMesh>(r->mCookedData, create);
    } else if (filled) {
      desc.pmap = nullptr;
      mesh = CookAndCreate<NxTriangleMesh>(desc, cookTriangleMesh, create);
    }
    if (!mesh) {
      if (notify) notify->onCreateFailed(desc, r->mUserProperties);
      reportWarning("Failed to create TriangleMesh");
      ++failures_;
      continue;
    }
    if (!r->mPmapData.empty()) {
      NxPMap pmap;
      pmap.dataSize = NxU32(r->mPmapData.size());
      pmap.data = r->mPmapData.data();
      mesh->loadPMap(pmap);
    }
    r->mInstance = mesh;
    if (notify) notify->onCreated(mesh, nullptr);
  }
}

void ScnPhysicsInstantiator::createConvexMeshes(NxPhysicsSDK* sdk, SCN_userNotify* notify) {
  auto create = [sdk](const NxStream& s) { return sdk->createConvexMesh(s); };
  for (auto& r : c_->mConvexMeshes.items) {
    r->mInstance = nullptr;
    NxConvexMeshDesc desc;
    const bool filled = copyToSdk(*r, desc);
    if (filled && notify && !notify->onBeforeCreate(desc, r->mUserProperties)) continue;
    NxConvexMesh* mesh = nullptr;
    if (filled && r->mCookedDataSize != 0)
      mesh = FromBytes<NxConvexMesh>(r->mCookedData, create);
    else if (filled)
      mesh = CookAndCreate<NxConvexMesh>(desc, cookConvexMesh, create);
    if (!mesh) {
      if (notify) notify->onCreateFailed(desc, r->mUserProperties);
      reportWarning("Failed to create convex mesh");
      ++failures_;
      continue;
    }
    r->mInstance = mesh;
    if (notify) notify->onCreated(mesh, r->mUserProperties);
  }
}

void ScnPhysicsInstantiator::createCCDSkeletons(NxPhysicsSDK* sdk, SCN_userNotify* notify) {
  for (auto& r : c_->mSkeletons.items) {
    r->mInstance = nullptr;
    NxSimpleTriangleMesh desc;
    const bool filled = copyToSdk(*r, desc);
    // A veto is handled as a failure here.
    const bool allowed = !notify || notify->onBeforeCreate(desc, r->mUserProperties);
    NxCCDSkeleton* skeleton = filled && allowed ? sdk->createCCDSkeleton(desc) : nullptr;
    if (!skeleton) {
      if (notify) notify->onCreateFailed(desc, r->mUserProperties);
      reportWarning("Failed to create CCD skeleton.");
      if (allowed) ++failures_;
      continue;
    }
    r->mInstance = skeleton;
    if (notify) notify->onCreated(skeleton, r->mUserProperties);
  }
}

void ScnPhysicsInstantiator::createHeightFields(NxPhysicsSDK* sdk, SCN_userNotify* notify) {
  for (auto& r : c_->mHeightFields.items) {
    r->mInstance = nullptr;
    NxHeightFieldDesc desc;
    const bool filled = copyToSdk(*r, desc);
    if (filled && notify && !notify->onBeforeCreate(desc, r->mUserProperties)) continue;
    NxHeightField* field = filled ? sdk->createHeightField(desc) : nullptr;
    if (!field) {
      if (notify) notify->onCreateFailed(desc, r->mUserProperties);
      reportWarning("Failed to create HeightField");
      ++failures_;
      continue;
    }
    r->mInstance = field;
    if (notify) notify->onCreated(field, r->mUserProperties);
  }
}

void ScnPhysicsInstantiator::createClothMeshes(NxPhysicsSDK* sdk, SCN_userNotify* notify) {
  for (auto& r : c_->mClothMeshes.items) {
    r->mInstance = nullptr;
    NxClothMeshDesc desc;
    const bool filled = copyToSdk(*r, desc);
    if (filled && notify && !notify->onBeforeCreate(desc, r->mUserProperties)) continue;
    NxClothMesh* mesh = nullptr;
    if (filled) {
      initCooking();
      ImportMemoryWriteBuffer written;
      if (cookClothMesh(desc, written)) {
        ImportMemoryReadBuffer read(written.data, written.currentSize);
        mesh = sdk->createClothMesh(read);
      } else {
        reportWarning("Failed to cook cloth mesh");
      }
      closeCooking();
    }
    if (!mesh) {
      if (notify) notify->onCreateFailed(desc, r->mUserProperties);
      reportWarning("Cloth Mesh failed to be created.");
      ++failures_;
      continue;
    }
    r->mInstance = mesh;
    if (notify) notify->onCreated(mesh, r->mUserProperties);
  }
}

void ScnPhysicsInstantiator::createSoftBodyMeshes(NxPhysicsSDK* sdk, SCN_userNotify* notify) {
  for (auto& r : c_->mSoftBodyMeshes.items) {
    r->mInstance = nullptr;
    NxSoftBodyMeshDesc desc;
    const bool filled = copyToSdk(*r, desc);
    if (filled && notify && !notify->onBeforeCreate(desc, r->mUserProperties)) continue;
    NxSoftBodyMesh* mesh = nullptr;
    if (filled) {
      initCooking();
      ImportMemoryWriteBuffer written;
      if (cookSoftBodyMesh(desc, written)) {
        ImportMemoryReadBuffer read(written.data, written.currentSize);
        mesh = sdk->createSoftBodyMesh(read);
      } else {
        reportWarning("Failed to cook softBody mesh");
      }
      closeCooking();
    }
    if (!mesh) {
      if (notify) notify->onCreateFailed(desc, r->mUserProperties);
      reportWarning("SoftBody Mesh failed to be created.");
      ++failures_;
      continue;
    }
    r->mInstance = mesh;
    if (notify) notify->onCreated(mesh, r->mUserProperties);
  }
}

// ---------------------------------------------------------------------------
// Scenes and scene instances
// ---------------------------------------------------------------------------
NxScene* ScnPhysicsInstantiator::instantiateScene(const char* sceneId, bool ignorePlane,
                                                  NxPhysicsSDK* sdk, SCN_userNotify* notify,
                                                  NxScene* target, const NxMat34* pose) {
  ScnSceneDesc* record = sceneRecordById(c_, sceneId);
  if (!record) return nullptr;
  clearInstanceLinks(*record);
  NxSceneDesc desc;
  NxBounds3 bounds;
  NxSceneLimits limits;
  copyToSdk(*record, desc, bounds, limits);
  const unsigned number = sdk->getNbScenes();

  NxScene* scene = target;
  if (!target) {
    if (desc.maxTimestep < 0.00001f) {
      reportWarning("Scene Descriptor had an invalid maxTimestep of %f; changing it to 0.02",
                    double(desc.maxTimestep));
      desc.maxTimestep = 0.02f;
    }
    if (desc.maxIter == 0 || desc.maxIter > 1024) {
      reportWarning("Scene Descriptor had an invalid maxIter value of %d; changing it to the "
                    "default of 8",
                    int(desc.maxIter));
      desc.maxIter = 8;
    }
    if (!desc.isValid()) {
      reportWarning("Supplied scene descriptor is invalid.  Switching to the default settings.");
      desc = NxSceneDesc();
    }
    if (notify) scene = notify->onBeforeCreate(number, desc, record->mUserProperties);
    if (!scene) {
      for (auto& p : c_->mParameters.items) sdk->setParameter(NxParameter(p->param), p->value);
      scene = sdk->createScene(desc);
    }
  }

  record->mInstance = scene;
  c_->mCurrentScene = record;
  createCompartments(sdk, *record, notify, target != nullptr);
  if (!scene) {
    if (notify) notify->onCreateFailed(number, desc, record->mUserProperties);
    reportWarning("Failed to create scene '%s'", Text(record->mId));
    ++failures_;
    return nullptr;
  }
  if (!target && notify) notify->onCreated(number, scene, record->mUserProperties);

  scene->setFilterBool(record->mFilterBool);
  scene->setFilterOps(NxFilterOp(record->mFilterOp0), NxFilterOp(record->mFilterOp1),
                      NxFilterOp(record->mFilterOp2));
  NxGroupsMask mask;
  copyToSdk(record->mGroupMask0, mask);
  scene->setFilterConstant0(mask);
  copyToSdk(record->mGroupMask1, mask);
  scene->setFilterConstant1(mask);

  instantiateSceneContents(pose ? *pose : Identity(), scene, *record, notify, ignorePlane);
  return scene;
}

void ScnPhysicsInstantiator::createCompartments(NxPhysicsSDK*, ScnSceneDesc& record,
                                                SCN_userNotify* notify, bool reuse) {
  auto* scene = static_cast<NxScene*>(record.mInstance);
  if (!scene || record.mCompartments.items.empty()) return;
  std::vector<NxCompartment*> pool(scene->getNbCompartments());
  NxU32 iterator = 0;
  pool.resize(scene->getCompartmentArray(pool.data(), NxU32(pool.size()), iterator));
  for (auto& r : record.mCompartments.items) {
    NxCompartmentDesc desc;
    copyToSdk(*r, desc);
    NxCompartment* matched = nullptr;
    if (reuse) {
      for (auto it = pool.begin(); it != pool.end();) {
        NxCompartmentDesc existing;
        (*it)->saveToDesc(existing);
        if (SameCompartment(desc, existing)) {
          matched = *it;
          it = pool.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (matched) {
      r->mInstance = matched;
      continue;
    }
    if (notify && !notify->onBeforeCreate(desc)) continue;
    NxCompartment* made = scene->createCompartment(desc);
    if (!made) {
      if (notify) notify->onCreateFailed(desc);
      reportWarning("Failed to create NxCompartment");
      ++failures_;
      continue;
    }
    r->mInstance = made;
    pool.push_back(made);
    if (notify) notify->onCreated(made);
  }
}

NxScene* ScnPhysicsInstantiator::instantiateSceneInstance(ScnSceneInstanceDesc& instance,
                                                          NxPhysicsSDK* sdk, SCN_userNotify* notify,
                                                          const NxMat34* parentPose,
                                                          unsigned depth) {
  NxMat34 pose = ToNx(instance.mRootNode);
  if (parentPose) pose = pose * *parentPose;
  if (std::find(expanding_.begin(), expanding_.end(), &instance) != expanding_.end()) {
    reportWarning("Scene instance '%s' refers back to itself through '%s'; not placed again",
                  Text(instance.mId), Text(instance.mSceneName));
    ++failures_;
    return nullptr;
  }
  ScnSceneDesc* scene = sceneRecordById(c_, instance.mSceneName);
  ScnSceneInstanceDesc* inner = sceneInstanceById(c_, instance.mSceneName);
  if (notify) {
    if (!scene && !inner && depth == 0) return nullptr;
    if (!notify->onBeforeSceneInstance(instance.mId, instance.mSceneName, instance.mUserProperties,
                                       pose, depth))
      return nullptr;
  }
  expanding_.push_back(&instance);
  NxScene* result = nullptr;
  if (scene) {
    result = instantiateScene(instance.mSceneName, instance.mIgnorePlane, sdk, notify, target_,
                              &pose);
    target_ = result;
  } else if (inner) {
    result = instantiateSceneInstance(*inner, sdk, notify, &pose, depth + 1);
  }
  if (depth != 0)
    for (auto& child : instance.mChildren.items)
      result = instantiateSceneInstance(*child, sdk, notify, &pose, depth);
  expanding_.pop_back();
  return result;
}

// ---------------------------------------------------------------------------
// A scene's contents
// ---------------------------------------------------------------------------
void ScnPhysicsInstantiator::instantiateSceneContents(const NxMat34& pose, NxScene* scene,
                                                      ScnSceneDesc& record, SCN_userNotify* notify,
                                                      bool ignorePlane) {
  if (!scene) return;
  c_->mCurrentScene = &record;

  // Materials by index; the indices below a record's are filled with copies of it.
  for (auto& m : record.mMaterials.items) {
    m->mInstance = reinterpret_cast<void*>(uintptr_t(m->mMaterialIndex));
    NxMaterialDesc desc;
    NxSpringDesc spring;
    copyToSdk(*m, desc, spring);
    if (scene->getNbMaterials() > m->mMaterialIndex) {
      scene->getMaterialFromIndex(m->mMaterialIndex)->loadFromDesc(desc);
      continue;
    }
    while (scene->getNbMaterials() <= m->mMaterialIndex) {
      if (!scene->createMaterial(desc)) {
        reportWarning("Failed to create material %u", unsigned(m->mMaterialIndex));
        ++failures_;
        break;
      }
    }
  }

  createActors(pose, scene, record, notify, ignorePlane);

  // Contact pair flags.
  for (auto& p : record.mPairFlags.items) {
    NxActor* a0 = actorById(c_, p->mActor0);
    NxActor* a1 = actorById(c_, p->mActor1);
    if (!a0 || !a1) continue;
    if (p->mIsActorPair) {
      scene->setActorPairFlags(*a0, *a1, p->mFlags);
    } else if (p->mShapeIndex0 < a0->getNbShapes() && p->mShapeIndex1 < a1->getNbShapes()) {
      scene->setShapePairFlags(*a0->getShapes()[p->mShapeIndex0], *a1->getShapes()[p->mShapeIndex1],
                               p->mFlags);
    }
  }

  createJoints(pose, scene, record, notify);

  for (auto& e : record.mEffectors.items) {
    NxSpringAndDamperEffectorDesc desc;
    copyToSdk(c_, *e, desc);
    if (notify && !notify->onBeforeCreate(desc, e->mUserProperties)) continue;
    NxSpringAndDamperEffector* made = scene->createSpringAndDamperEffector(desc);
    e->mInstance = made;
    if (!made) {
      if (notify) notify->onCreateFailed(desc, e->mUserProperties);
      reportError("Failed to create SpringAndDamper Effector '%s'\r\n", IdText(e->mId));
      ++failures_;
      continue;
    }
    if (notify) notify->onCreated(made, e->mUserProperties);
  }

  for (auto& f : record.mForceFields.items) {
    NxForceFieldDesc desc;
    std::vector<std::unique_ptr<NxForceFieldShapeDesc>> unused;
    copyToSdk(c_, *f, desc, unused);
    desc.shapes.clear();  // the shapes are created on the field below
    if (!desc.actor) desc.pose = pose * desc.pose;
    if (notify && !notify->onBeforeCreate(desc, f->mUserProperties)) continue;
    NxForceField* field = scene->createForceField(desc);
    f->mInstance = field;
    if (!field) {
      if (notify) notify->onCreateFailed(desc, f->mUserProperties);
      reportError("Failed to create ForceField Effector '%s'\r\n", IdText(f->mId));
      ++failures_;
      continue;
    }
    if (notify) notify->onCreated(field, f->mUserProperties);
    for (auto& s : f->mShapes.items) {
      std::unique_ptr<NxForceFieldShapeDesc> sd = makeSdkForceFieldShape(c_, *s);
      if (!sd) {
        reportWarning("Unable to construct valid shape descriptor type(%s) for Actor (%s)",
                      schemaNameOf(s->kind()), Text(f->mId));
        continue;
      }
      sd->userData = const_cast<char*>(s->shape.mUserProperties);
      field->createShape(*sd);
    }
  }

  createDeformables(scene, record, notify);

  for (auto& fl : record.mFluids.items) {
    NxFluidDesc desc;
    copyToSdk(c_, *fl, desc);
    if (notify && !notify->onBeforeCreate(desc, fl->mUserProperties)) continue;
    NxFluid* fluid = scene->createFluid(desc);
    fl->mInstance = fluid;
    if (!fluid) {
      if (notify) notify->onCreateFailed(desc, fl->mUserProperties);
      reportWarning("Failed to create fluid.");
      ++failures_;
      continue;
    }
    if (notify) notify->onCreated(fluid, fl->mUserProperties);
  }

  for (auto& g : record.mCollisionGroups.items)
    scene->setGroupCollisionFlag(NxCollisionGroup(uint16_t(g->mCollisionGroupA)),
                                 NxCollisionGroup(uint16_t(g->mCollisionGroupB)), g->mEnable);
  for (auto& g : record.mActorGroupPairs.items)
    scene->setActorGroupPairFlags(g->group0, g->group1, g->flags);
  for (auto& d : record.mDominancePairs.items) {
    NxConstraintDominance dominance(d->mDominance0, d->mDominance1);
    scene->setDominanceGroupPair(NxDominanceGroup(d->mGroup0), NxDominanceGroup(d->mGroup1),
                                 dominance);
  }
}

void ScnPhysicsInstantiator::createActors(const NxMat34& pose, NxScene* scene,
                                          ScnSceneDesc& record, SCN_userNotify* notify,
                                          bool ignorePlane) {
  for (auto& a : record.mActors.items) {
    a->mInstance = nullptr;
    NxActorDesc desc;
    NxBodyDesc body;
    copyToSdk(c_, *a, desc);
    if (a->mHasBody) {
      copyToSdk(a->mBody, body);
      desc.body = &body;
    }
    std::vector<std::unique_ptr<NxShapeDesc>> shapes;  // freed when the actor is done
    bool hasPlane = false;
    for (auto& s : a->mShapes.items) {
      std::unique_ptr<NxShapeDesc> sd = makeSdkShape(c_, *s);
      if (!sd) {
        reportWarning("Unable to construct valid shape descriptor type(%s) for Actor (%s)",
                      schemaNameOf(s->kind()), Text(a->mId));
        continue;
      }
      if (s->kind() == SC_NxPlaneShapeDesc) hasPlane = true;
      if (!sd->isValid()) {
        reportWarning("Failed to construct valid shape descriptor type(%s) for Actor (%s)",
                      schemaNameOf(s->kind()), Text(a->mId));
        continue;
      }
      sd->userData = const_cast<char*>(s->shape.mUserProperties);
      desc.shapes.push_back(sd.get());
      shapes.push_back(std::move(sd));
    }
    if (hasPlane && ignorePlane) continue;
    desc.globalPose = pose * desc.globalPose;
    const bool create = notify ? notify->onBeforeCreate(desc, a->mUserProperties) : desc.isValid();
    if (!create) continue;
    NxActor* actor = scene->createActor(desc);
    a->mInstance = actor;
    if (!actor) {
      if (notify) notify->onCreateFailed(desc, a->mUserProperties);
      reportWarning("Failed to create actor '%s'", Text(desc.name));
      ++failures_;
      continue;
    }
    const NxU32 count = actor->getNbShapes();
    if (count != 0 && count == a->mShapes.size())
      for (NxU32 i = 0; i < count; ++i) a->mShapes.items[i]->mInstance = actor->getShapes()[i];
    if (notify) notify->onCreated(actor, a->mUserProperties);
  }
}

void ScnPhysicsInstantiator::createJoints(const NxMat34& pose, NxScene* scene,
                                          ScnSceneDesc& record, SCN_userNotify* notify) {
  for (auto& j : record.mJoints.items) {
    j->mInstance = nullptr;
    std::unique_ptr<NxJointDesc> desc = makeSdkJoint(c_, *j);
    if (!desc) continue;
    const char* sides[2] = {j->joint.mActor0, j->joint.mActor1};
    for (int i = 0; i < 2; ++i) {
      if (desc->actor[i]) continue;
      // The world side is placed by the pose. A side whose actor record was not
      // created (vetoed or failed) stays where that actor would have been.
      NxMat34 frame = pose;
      if (ScnActorDesc* actor = actorRecordById(&record, sides[i]))
        frame = pose * ToNx(actor->globalPose);
      desc->localAnchor[i] = frame * desc->localAnchor[i];
      desc->localAxis[i] = frame.M * desc->localAxis[i];
      desc->localNormal[i] = frame.M * desc->localNormal[i];
    }
    if (notify && !notify->onBeforeCreate(*desc, j->joint.mUserProperties)) continue;
    NxJoint* joint = scene->createJoint(*desc);
    if (!joint) {
      if (notify) notify->onCreateFailed(*desc, j->joint.mUserProperties);
      reportWarning("Failed to create joint '%s'", Text(j->joint.name));
      ++failures_;
      continue;
    }
    if (!j->joint.mPlaneInfo.items.empty()) {
      joint->setLimitPoint(ToNx(j->joint.mPlaneLimitPoint), j->joint.mOnActor2);
      for (auto& p : j->joint.mPlaneInfo.items)
        joint->addLimitPlane(ToNx(p->mPlaneNormal), PointOnPlane(p->mPlaneNormal, p->mPlaneD),
                             p->restitution);
    }
    joint->setName(desc->name);
    j->mInstance = joint;
    if (notify) notify->onCreated(joint, j->joint.mUserProperties);
  }
}

void ScnPhysicsInstantiator::createDeformables(NxScene* scene, ScnSceneDesc& record,
                                               SCN_userNotify* notify) {
  for (auto& r : record.mCloths.items) {
    r->mInstance = nullptr;
    NxClothDesc desc;
    copyToSdk(c_, *r, desc);
    if (!desc.clothMesh) continue;
    if (notify && !notify->onBeforeCreate(desc, r->mUserProperties)) continue;
    NxCloth* cloth = scene->createCloth(desc);
    r->mInstance = cloth;
    if (!cloth) {
      if (notify) notify->onCreateFailed(desc, r->mUserProperties);
      reportWarning("Failed to create cloth");
      ++failures_;
      continue;
    }
    bool restore = !r->mActiveState.empty();
    std::vector<std::pair<NxShape*, NxU32>> attached;
    for (auto& at : r->mAttachments.items) {
      NxActor* actor = actorById(c_, at->mAttachActor);
      if (!actor) {
        restore = false;
        continue;
      }
      if (at->mCore) {
        cloth->attachToCore(actor, 10.0f, 1.1f, 0.0f);
        restore = false;
      } else if (at->mAttachShapeIndex < actor->getNbShapes()) {
        attached.emplace_back(actor->getShapes()[at->mAttachShapeIndex],
                              (at->mTwoWay ? 1u : 0u) | (at->mTearable ? 2u : 0u));
      } else {
        restore = false;
      }
    }
    if (restore) {
      std::vector<NxShape*> pointers;
      for (auto& a : attached) pointers.push_back(a.first);
      if (!pointers.empty()) cloth->setShapePointers(pointers.data(), NxU32(pointers.size()));
      ImportMemoryReadBuffer state(r->mActiveState.data(), r->mActiveState.size());
      cloth->loadStateFromStream(state);
    } else {
      for (auto& a : attached) cloth->attachToShape(a.first, a.second);
    }
    if (notify) notify->onCreated(cloth, r->mUserProperties);
  }

  for (auto& r : record.mSoftBodies.items) {
    r->mInstance = nullptr;
    NxSoftBodyDesc desc;
    copyToSdk(c_, *r, desc);
    if (!desc.softBodyMesh) continue;
    if (notify && !notify->onBeforeCreate(desc, r->mUserProperties)) continue;
    NxSoftBody* body = scene->createSoftBody(desc);
    r->mInstance = body;
    if (!body) {
      if (notify) notify->onCreateFailed(desc, r->mUserProperties);
      reportWarning("Failed to create soft body");
      ++failures_;
      continue;
    }
    bool restore = !r->mActiveState.empty();
    std::vector<std::pair<NxShape*, NxU32>> attached;
    for (auto& at : r->mAttachments.items) {
      NxActor* actor = actorById(c_, at->mAttachActor);
      if (actor && at->mAttachShapeIndex < actor->getNbShapes())
        attached.emplace_back(actor->getShapes()[at->mAttachShapeIndex], at->flags);
      else
        restore = false;
    }
    if (restore) {
      std::vector<NxShape*> pointers;
      for (auto& a : attached) pointers.push_back(a.first);
      if (!pointers.empty()) body->setShapePointers(pointers.data(), NxU32(pointers.size()));
      ImportMemoryReadBuffer state(r->mActiveState.data(), r->mActiveState.size());
      body->loadStateFromStream(state);
    } else {
      for (auto& a : attached) body->attachToShape(a.first, a.second);
    }
    if (notify) notify->onCreated(body, r->mUserProperties);
  }
}

}  // namespace SCN
