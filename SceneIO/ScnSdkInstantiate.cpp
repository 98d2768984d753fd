// Instantiation of a collection: the shared resources, the scenes (created, given
// by the notify object or supplied by the caller), scene instances, and
// everything that lives in a scene.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "SceneIO/ScnNames.h"
#include "SceneIO/ScnSdk.h"
#include "Misc/BehaviourLog.h"

namespace SCN {

namespace {

NxVec3 ToNx(const ScnVec3& v) { return NxVec3(v.x, v.y, v.z); }
// The record keeps its rotation row by row, hence setRowMajor; a column-wise load would give the
// transposed, that is the inverse, rotation.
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

// For messages only: a missing or empty id prints as "null", while Text below turns a null into an
// empty string, since a null must not reach a %s.
const char* IdText(const char* id) { return id && *id ? id : "null"; }
const char* Text(const char* s) { return s ? s : ""; }

// Creates a mesh from cooked bytes (the record's own).
template <class Mesh, class Create>
Mesh* FromBytes(const ScnByteArray& bytes, Create create) {
  ImportMemoryReadBuffer read(bytes.data(), bytes.size());
  return create(read);
}
// Cooks the descriptor and creates the mesh from the bytes; a cooking failure is
// reported with `cookFailure` when one is given.
template <class Mesh, class Desc, class Cook, class Create>
Mesh* CookAndCreate(const Desc& desc, Cook cook, Create create, const char* cookFailure) {
  Mesh* mesh = nullptr;
  // Cooking is opened and closed around each mesh. There is no early return in between, so
  // closeCooking runs whether or not the cooking or the creation succeeded.
  initCooking();
  ImportMemoryWriteBuffer written;
  if (cook(desc, written)) {
    // Only the bytes written so far are read back. The mesh is created while `written`, which owns
    // them, is still in scope.
    ImportMemoryReadBuffer read(written.data, written.currentSize);
    mesh = create(read);
  } else if (cookFailure) {
    // Without a text the failure is silent here, but the null mesh still makes ResourcePass report
    // the resource as failed.
    reportWarning("%s", cookFailure);
  }
  closeCooking();
  return mesh;
}

// One pass over a list of shared resources: each record is copied into its
// descriptor, offered to the notify object, made with `make` and announced. A
// veto skips the record silently unless `vetoFails`; a failure is announced and
// reported with `failure`. The count of failures.
template <class Desc, class Record, class Make>
unsigned ResourcePass(ScnRecordList<Record>& list, SCN_userNotify* notify, const char* failure,
                      bool vetoFails, bool propertiesOnCreated, Make make) {
  unsigned failures = 0;
  for (auto& r : list.items) {
    // Cleared first, so a vetoed or failed record does not keep a link from an earlier run.
    r->mInstance = nullptr;
    Desc desc;
    const bool filled = copyToSdk(*r, desc);
    // A descriptor that could not be filled is not offered to the notify object. It counts as
    // allowed, so that it falls through to the failure branch and is counted there, unlike a veto.
    const bool allowed = !filled || !notify || notify->onBeforeCreate(desc, r->mUserProperties);
    if (!allowed && !vetoFails) continue;
    auto* made = filled && allowed ? make(*r, desc) : nullptr;
    if (!made) {
      if (notify) notify->onCreateFailed(desc, r->mUserProperties);
      reportWarning("%s", failure);
      // With `vetoFails` a vetoed record also gets here, to be announced and reported, but only
      // real failures raise the count that decides the result of the run.
      if (allowed) ++failures;
      continue;
    }
    r->mInstance = made;
    if (notify) notify->onCreated(made, propertiesOnCreated ? r->mUserProperties : nullptr);
  }
  return failures;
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
  // Links from an earlier run could point at objects that are gone, and later steps find live
  // actors through these links.
  clearInstanceLinks(c_);
  createTriangleMeshes(sdk, notify);
  createConvexMeshes(sdk, notify);
  createCCDSkeletons(sdk, notify);
  createHeightFields(sdk, notify);
  createClothMeshes(sdk, notify);
  createSoftBodyMeshes(sdk, notify);
  // Scene instances, when there are any, decide which scenes are placed and where. Only without
  // them is each scene record placed directly, once, at the root pose.
  if (!c_->mSceneInstances.items.empty()) {
    // Kept as a member because instances share it: instantiateSceneInstance replaces it with the
    // scene it has just filled.
    target_ = target;
    for (size_t i = 0; i < c_->mSceneInstances.size(); ++i)
      instantiateSceneInstance(*c_->mSceneInstances.items[i], sdk, notify, rootPose, 0);
  } else {
    for (size_t i = 0; i < c_->mScenes.size(); ++i)
      instantiateScene(c_->mScenes.items[i]->mId, false, sdk, notify, target, rootPose);
  }
  // The run moves this pointer from scene to scene. Cleared, it makes a later export into the same
  // collection start a scene record of its own instead of adding to the last one instantiated.
  c_->mCurrentScene = nullptr;
  return failures_ == 0;
}

// One-shot form of the instantiator. The order of the arguments differs: the notify object is last
// here but second in instantiate.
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
  failures_ += ResourcePass<NxTriangleMeshDesc>(
      c_->mTriangleMeshes, notify, "Failed to create TriangleMesh", false, false,
      [&](ScnTriangleMeshDesc& r, NxTriangleMeshDesc& desc) {
        NxTriangleMesh* mesh = nullptr;
        if (r.mCookedDataSize != 0) {
          mesh = FromBytes<NxTriangleMesh>(r.mCookedData, create);
        } else {
          // The penetration map is not passed through cooking; it is loaded into the finished mesh
          // below, which serves both ways of making the mesh.
          desc.pmap = nullptr;
          mesh = CookAndCreate<NxTriangleMesh>(desc, cookTriangleMesh, create, nullptr);
        }
        if (mesh && !r.mPmapData.empty()) {
          NxPMap pmap;
          pmap.dataSize = NxU32(r.mPmapData.size());
          // Points straight into the record's own bytes, so the record must stay unchanged during
          // loadPMap.
          pmap.data = r.mPmapData.data();
          mesh->loadPMap(pmap);
        }
        return mesh;
      });
}

// Same choice between cooked bytes and cooking as for triangle meshes, without a penetration map.
void ScnPhysicsInstantiator::createConvexMeshes(NxPhysicsSDK* sdk, SCN_userNotify* notify) {
  auto create = [sdk](const NxStream& s) { return sdk->createConvexMesh(s); };
  failures_ += ResourcePass<NxConvexMeshDesc>(
      c_->mConvexMeshes, notify, "Failed to create convex mesh", false, true,
      [&](ScnConvexMeshDesc& r, NxConvexMeshDesc& desc) {
        return r.mCookedDataSize != 0
                   ? FromBytes<NxConvexMesh>(r.mCookedData, create)
                   : CookAndCreate<NxConvexMesh>(desc, cookConvexMesh, create, nullptr);
      });
}

void ScnPhysicsInstantiator::createCCDSkeletons(NxPhysicsSDK* sdk, SCN_userNotify* notify) {
  // A veto is handled as a failure here (announced and reported, not counted).
  failures_ += ResourcePass<NxSimpleTriangleMesh>(
      c_->mSkeletons, notify, "Failed to create CCD skeleton.", true, true,
      [&](ScnCCDSkeletonDesc&, NxSimpleTriangleMesh& desc) { return sdk->createCCDSkeleton(desc); });
}

// Height fields are created directly from the descriptor; there is no cooking step.
void ScnPhysicsInstantiator::createHeightFields(NxPhysicsSDK* sdk, SCN_userNotify* notify) {
  failures_ += ResourcePass<NxHeightFieldDesc>(
      c_->mHeightFields, notify, "Failed to create HeightField", false, true,
      [&](ScnHeightFieldDesc&, NxHeightFieldDesc& desc) { return sdk->createHeightField(desc); });
}

// Cloth meshes are cooked on each run, as no stored cooked bytes are used. A cooking failure gives
// two warnings, one about the cooking and one about the missing mesh, but counts once.
void ScnPhysicsInstantiator::createClothMeshes(NxPhysicsSDK* sdk, SCN_userNotify* notify) {
  auto create = [sdk](const NxStream& s) { return sdk->createClothMesh(s); };
  failures_ += ResourcePass<NxClothMeshDesc>(
      c_->mClothMeshes, notify, "Cloth Mesh failed to be created.", false, true,
      [&](ScnClothMeshDesc&, NxClothMeshDesc& desc) {
        return CookAndCreate<NxClothMesh>(desc, cookClothMesh, create, "Failed to cook cloth mesh");
      });
}

// Works like the cloth meshes: cooked each time, with its own text for a cooking failure.
void ScnPhysicsInstantiator::createSoftBodyMeshes(NxPhysicsSDK* sdk, SCN_userNotify* notify) {
  auto create = [sdk](const NxStream& s) { return sdk->createSoftBodyMesh(s); };
  failures_ += ResourcePass<NxSoftBodyMeshDesc>(
      c_->mSoftBodyMeshes, notify, "SoftBody Mesh failed to be created.", false, true,
      [&](ScnSoftBodyMeshDesc&, NxSoftBodyMeshDesc& desc) {
        return CookAndCreate<NxSoftBodyMesh>(desc, cookSoftBodyMesh, create,
                                             "Failed to cook softBody mesh");
      });
}

// ---------------------------------------------------------------------------
// Scenes and scene instances
// ---------------------------------------------------------------------------
NxScene* ScnPhysicsInstantiator::instantiateScene(const char* sceneId, bool ignorePlane,
                                                  NxPhysicsSDK* sdk, SCN_userNotify* notify,
                                                  NxScene* target, const NxMat34* pose) {
  ScnSceneDesc* record = sceneRecordById(c_, sceneId);
  if (!record) return nullptr;
  // Several scene instances may place the same record. Its links are cleared each time, so they
  // describe the latest placement only.
  clearInstanceLinks(*record);
  NxSceneDesc desc;
  // The scene descriptor refers to its bounds and limits by pointer, so both are declared here,
  // where they outlive the createScene call.
  NxBounds3 bounds;
  NxSceneLimits limits;
  copyToSdk(*record, desc, bounds, limits);
  // Taken before anything is created. The same number is used in all the notify calls about this
  // scene.
  const unsigned number = sdk->getNbScenes();

  NxScene* scene = target;
  if (!target) {
    // These repairs concern only a scene that is still to be made; a target given by the caller
    // already has its settings. A time step of 0 becomes 0.02.
    if (desc.maxTimestep < 0.00001f) {
      reportWarning("Scene Descriptor had an invalid maxTimestep of %f; changing it to 0.02",
                    double(desc.maxTimestep));
      desc.maxTimestep = 0.02f;
    }
    // The accepted range is 1 to 1024: 0 and 1025 both become 8, while 1024 is kept.
    if (desc.maxIter == 0 || desc.maxIter > 1024) {
      reportWarning("Scene Descriptor had an invalid maxIter value of %d; changing it to the "
                    "default of 8",
                    int(desc.maxIter));
      desc.maxIter = 8;
    }
    if (!desc.isValid()) {
      reportWarning("Supplied scene descriptor is invalid.  Switching to the default settings.");
      // Replaces the whole descriptor, not just the invalid part, so the settings copied from the
      // record and the repairs above are dropped too.
      desc = NxSceneDesc();
    }
    // This callback returns a scene rather than a yes or no. Null is no veto; it means that the
    // scene is to be created here.
    if (notify) scene = notify->onBeforeCreate(number, desc, record->mUserProperties);
    if (!scene) {
      // These parameters belong to the SDK, not to one scene, and are set just before createScene.
      // They are not touched when the scene comes from the caller or the notify object.
      for (auto& p : c_->mParameters.items) sdk->setParameter(NxParameter(p->param), p->value);
      scene = sdk->createScene(desc);
    }
  }

  // The link must be set before createCompartments, which takes the scene from the record and
  // returns at once if it is null.
  record->mInstance = scene;
  c_->mCurrentScene = record;
  createCompartments(sdk, *record, notify, target != nullptr);
  if (!scene) {
    if (notify) notify->onCreateFailed(number, desc, record->mUserProperties);
    reportWarning("Failed to create scene '%s'", Text(record->mId));
    ++failures_;
    return nullptr;
  }
  // A scene given by the caller was not created here and is not announced.
  if (!target && notify) notify->onCreated(number, scene, record->mUserProperties);

  // From here on a target is treated like a new scene: the record's filter settings replace the
  // ones it had.
  scene->setFilterBool(record->mFilterBool);
  // A filter operation outside the known ones (a damaged file) becomes AND.
  auto filterOp = [&](uint32_t op) {
    if (op <= uint32_t(NX_FILTEROP_SWAP_AND)) return NxFilterOp(op);
    reportWarning("Scene '%s' has an unknown filter operation %u; using AND", Text(record->mId), op);
    return NX_FILTEROP_AND;
  };
  scene->setFilterOps(filterOp(record->mFilterOp0), filterOp(record->mFilterOp1), filterOp(record->mFilterOp2));
  NxGroupsMask mask;
  copyToSdk(record->mGroupMask0, mask);
  scene->setFilterConstant0(mask);
  copyToSdk(record->mGroupMask1, mask);
  scene->setFilterConstant1(mask);

  instantiateSceneContents(pose ? *pose : Identity(), scene, *record, notify, ignorePlane);
  return scene;
}

// Gives each compartment record a live compartment. With `reuse`, set only when the caller
// supplied the scene, one with matching settings is taken first; otherwise, or without a match, a
// new one is made.
void ScnPhysicsInstantiator::createCompartments(NxPhysicsSDK*, ScnSceneDesc& record,
                                                SCN_userNotify* notify, bool reuse) {
  auto* scene = static_cast<NxScene*>(record.mInstance);
  if (!scene || record.mCompartments.items.empty()) return;
  // Sized by the count and then cut to the number actually returned, so no unfilled pointers are
  // visited.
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
          // A match leaves the pool, so two equal records cannot both match the same entry.
          // Erasing returns the next position, which is why the iterator advances only in the
          // other branch.
          it = pool.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (matched) {
      // A reused compartment is linked without being offered or announced to the notify object,
      // because nothing is created.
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
    // With `reuse`, a later record with equal settings can take this new compartment instead of
    // making another.
    pool.push_back(made);
    if (notify) notify->onCreated(made);
  }
}

// Places one scene instance. Its name may lead to a scene record, which is filled, or to another
// instance, which is expanded in turn with this instance's combined pose as its parent.
NxScene* ScnPhysicsInstantiator::instantiateSceneInstance(ScnSceneInstanceDesc& instance,
                                                          NxPhysicsSDK* sdk, SCN_userNotify* notify,
                                                          const NxMat34* parentPose,
                                                          unsigned depth) {
  NxMat34 pose = ToNx(instance.mRootNode);
  if (parentPose) pose = pose * *parentPose;
  // `expanding_` holds the chain of instances being expanded right now. If A names B and B names
  // A, the second visit to A finds it in the chain and stops, where the recursion would otherwise
  // have no end. An instance met again after it was finished is placed normally.
  if (std::find(expanding_.begin(), expanding_.end(), &instance) != expanding_.end()) {
    reportWarning("Scene instance '%s' refers back to itself through '%s'; not placed again",
                  Text(instance.mId), Text(instance.mSceneName));
    ++failures_;
    return nullptr;
  }
  // Both lookups use the same name. When both find something, the scene record is used and the
  // instance is ignored.
  ScnSceneDesc* scene = sceneRecordById(c_, instance.mSceneName);
  ScnSceneInstanceDesc* inner = sceneInstanceById(c_, instance.mSceneName);
  if (notify) {
    // With a notify object, a top-level instance whose name leads nowhere is dropped before the
    // callback is asked.
    if (!scene && !inner && depth == 0) return nullptr;
    if (!notify->onBeforeSceneInstance(instance.mId, instance.mSceneName, instance.mUserProperties,
                                       pose, depth))
      return nullptr;
  }
  // Pushed after the early returns above, so that each push is matched by the pop at the end.
  expanding_.push_back(&instance);
  NxScene* result = nullptr;
  if (scene) {
    result = instantiateScene(instance.mSceneName, instance.mIgnorePlane, sdk, notify, target_,
                              &pose);
    // Later instances go into the scene just filled. With no target from the caller, the first
    // instance creates the scene and the following ones add to it. After a failure this is null,
    // and the next one tries to create a scene again.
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
    // For a material the link holds the index itself, not a pointer, and must not be dereferenced.
    m->mInstance = reinterpret_cast<void*>(uintptr_t(m->mMaterialIndex));
    NxMaterialDesc desc;
    NxSpringDesc spring;
    copyToSdk(*m, desc, spring);
    // An index the scene already has is overwritten in place. This also updates materials that a
    // target scene had before.
    if (scene->getNbMaterials() > m->mMaterialIndex) {
      scene->getMaterialFromIndex(m->mMaterialIndex)->loadFromDesc(desc);
      continue;
    }
    // The SDK hands out indices in sequence, so the gap is filled. With one material in the scene
    // and index 3 wanted, three are created, at 1, 2 and 3; a later record for index 2 then loads
    // its own values over the copy.
    while (scene->getNbMaterials() <= m->mMaterialIndex) {
      if (!scene->createMaterial(desc)) {
        reportWarning("Failed to create material %u", unsigned(m->mMaterialIndex));
        ++failures_;
        // Without leaving the loop here the count would never grow and the loop would not end.
        break;
      }
    }
  }

  createActors(pose, scene, record, notify, ignorePlane);

  // Contact pair flags.
  for (auto& p : record.mPairFlags.items) {
    // A pair is skipped silently if either actor was vetoed or failed, as there is nothing to set
    // the flags on.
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
    // Linked before the test, so a failed effector ends with a null link.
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
    // Owns the shape descriptors that the copy may build. It only has to live as long as this
    // pass, because the shapes are made again one by one from the records.
    std::vector<std::unique_ptr<NxForceFieldShapeDesc>> unused;
    copyToSdk(c_, *f, desc, unused);
    desc.shapes.clear();  // the shapes are created on the field below
    // Only a free field is moved to the scene's placement; one bound to an actor gets its place
    // from that actor, which has already been moved.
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
        // Only this shape is lost; the field and its other shapes remain, and the failure count is
        // unchanged.
        continue;
      }
      sd->userData = const_cast<char*>(s->shape.mUserProperties);
      field->createShape(*sd);
    }
  }

  // Comes after the actors, because cloth and soft body attachments are resolved to live shapes.
  createDeformables(scene, record, notify);

  for (auto& fl : record.mFluids.items) {
    NxFluidDesc desc;
    copyToSdk(c_, *fl, desc);
    if (notify && !notify->onBeforeCreate(desc, fl->mUserProperties)) continue;
    NxFluid* fluid = scene->createFluid(desc);
    fl->mInstance = fluid;
    if (fluid) NoteBehaviourStarted("physics", "fluid");
    if (!fluid) {
      if (notify) notify->onCreateFailed(desc, fl->mUserProperties);
      reportWarning("Failed to create fluid.");
      ++failures_;
      continue;
    }
    if (notify) notify->onCreated(fluid, fl->mUserProperties);
  }

  // The remaining tables are keyed by group numbers rather than by objects, so they need no
  // lookups and cannot miss a vetoed actor.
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

// Creates the actors of a record with all their shapes, and links both actor and shape records to
// the live objects. Pair flags, joints and attachments find their actors through these links.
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
      // The descriptor keeps only a pointer, so `body` has to live until createActor returns.
      // Without a body the actor is static.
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
      // Noted before the validity test, so an actor with an invalid plane still counts as having
      // one.
      if (s->kind() == SC_NxPlaneShapeDesc) hasPlane = true;
      if (!sd->isValid()) {
        reportWarning("Failed to construct valid shape descriptor type(%s) for Actor (%s)",
                      schemaNameOf(s->kind()), Text(a->mId));
        continue;
      }
      sd->userData = const_cast<char*>(s->shape.mUserProperties);
      // The descriptor gets the raw pointer and `shapes` the ownership. Moving the owner, or
      // growing the vector, does not move the descriptor itself.
      desc.shapes.push_back(sd.get());
      shapes.push_back(std::move(sd));
    }
    // The whole actor is dropped, with any other shapes it has, not just the plane. Scene
    // instances ask for this through mIgnorePlane.
    if (hasPlane && ignorePlane) continue;
    // Applied before the callback, so the notify object sees the actor where it will stand.
    desc.globalPose = pose * desc.globalPose;
    // With a notify object its answer alone decides; isValid is asked only when there is none. An
    // actor turned down either way is not counted as a failure.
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
    // Shapes are linked by position, which holds only if none was dropped. With records A, B, C
    // and B invalid, the live list is A, C, and position 1 would link B to C; so with unequal
    // counts no shape is linked.
    if (count != 0 && count == a->mShapes.size())
      for (NxU32 i = 0; i < count; ++i) a->mShapes.items[i]->mInstance = actor->getShapes()[i];
    if (notify) notify->onCreated(actor, a->mUserProperties);
  }
}

// Creates the joints once the actors exist. A side with a live actor keeps its anchor and axes as
// they are, since they are local to that actor; a side without one is converted to world
// coordinates first.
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
      // The anchor is a point and takes the full transform; axis and normal are directions and
      // take only the rotation. A pose that only shifts by (10, 0, 0) turns an anchor of (1, 0, 0)
      // into (11, 0, 0) and leaves an axis of (1, 0, 0) unchanged.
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
      // The limit point has to be set before the planes, which are judged against it. The record
      // stores each plane as normal and d, while addLimitPlane wants a point on it, hence
      // PointOnPlane.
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

namespace {

// A cloth's or soft body's attachment to one shape, resolved.
struct Attachment {
  NxShape* shape;
  NxU32 flags;
};

// Cloths or soft bodies: each record whose mesh was created is offered to the
// notify object and created; its attachments are resolved by `resolve` (false
// when the saved state can no longer be restored). With the state restorable,
// the attached shapes are handed over and the state is loaded; otherwise each
// shape is attached afresh. The count of failures.
template <class Desc, class Record, class HasMesh, class Create, class Resolve>
unsigned CreateDeformables(ScnPhysicsCollection* c, ScnRecordList<Record>& list,
                           SCN_userNotify* notify, const char* failure, HasMesh hasMesh,
                           Create create, Resolve resolve) {
  unsigned failures = 0;
  for (auto& r : list.items) {
    r->mInstance = nullptr;
    Desc desc;
    copyToSdk(c, *r, desc);
    // Not counted here: if the mesh could not be made, its own pass has already dealt with that.
    if (!hasMesh(desc)) continue;
    if (notify && !notify->onBeforeCreate(desc, r->mUserProperties)) continue;
    auto* made = create(desc);
    r->mInstance = made;
    if (!made) {
      if (notify) notify->onCreateFailed(desc, r->mUserProperties);
      reportWarning("%s", failure);
      ++failures;
      continue;
    }
    // Stays true only if there is a saved state and each attachment resolves; one miss means
    // attaching afresh.
    bool restore = !r->mActiveState.empty();
    std::vector<Attachment> attached;
    // `resolve` stands to the left of && so that it runs for each attachment, even after one has
    // failed. The other way round, the attachments after the first miss would never reach
    // `attached`.
    for (auto& at : r->mAttachments.items)
      restore = resolve(made, *at, actorById(c, at->mAttachActor), attached) && restore;
    if (restore) {
      std::vector<NxShape*> pointers;
      for (auto& a : attached) pointers.push_back(a.shape);
      // The shapes are handed over before the state is loaded, in the order of the attachment
      // records. With no attachments there is nothing to hand over and the state is loaded alone.
      if (!pointers.empty()) made->setShapePointers(pointers.data(), NxU32(pointers.size()));
      ImportMemoryReadBuffer state(r->mActiveState.data(), r->mActiveState.size());
      made->loadStateFromStream(state);
    } else {
      for (auto& a : attached) made->attachToShape(a.shape, a.flags);
    }
    if (notify) notify->onCreated(made, r->mUserProperties);
  }
  return failures;
}

}  // namespace

// Runs the shared pass twice, for cloths and then for soft bodies. The two differ in their mesh
// test, their create call and the way an attachment is turned into a shape and flags.
void ScnPhysicsInstantiator::createDeformables(NxScene* scene, ScnSceneDesc& record,
                                               SCN_userNotify* notify) {
  failures_ += CreateDeformables<NxClothDesc>(
      c_, record.mCloths, notify, "Failed to create cloth",
      [](const NxClothDesc& d) { return d.clothMesh != nullptr; },
      [scene](const NxClothDesc& d) { return scene->createCloth(d); },
      [](NxCloth* cloth, const ScnClothAttachDesc& at, NxActor* actor,
         std::vector<Attachment>& out) {
        if (!actor) return false;
        if (at.mCore) {
          // A core attachment goes to the actor as a whole, so it is made at once and adds nothing
          // to `out`. The false that follows rules out loading the saved state, and the cloth's
          // other attachments are then made afresh.
          cloth->attachToCore(actor, 10.0f, 1.1f, 0.0f);
          return false;
        }
        if (at.mAttachShapeIndex >= actor->getNbShapes()) return false;
        // Two-way gives 1 and tearable gives 2, so an attachment that is both gets 3.
        out.push_back({actor->getShapes()[at.mAttachShapeIndex],
                       (at.mTwoWay ? 1u : 0u) | (at.mTearable ? 2u : 0u)});
        return true;
      });
  failures_ += CreateDeformables<NxSoftBodyDesc>(
      c_, record.mSoftBodies, notify, "Failed to create soft body",
      [](const NxSoftBodyDesc& d) { return d.softBodyMesh != nullptr; },
      [scene](const NxSoftBodyDesc& d) { return scene->createSoftBody(d); },
      [](NxSoftBody*, const ScnSoftBodyAttachDesc& at, NxActor* actor,
         std::vector<Attachment>& out) {
        if (!actor || at.mAttachShapeIndex >= actor->getNbShapes()) return false;
        // Soft body records already hold the flags as one value, which is passed on unchanged.
        // There is no core attachment here, so only a missing actor or a shape index out of range
        // prevents a restore.
        out.push_back({actor->getShapes()[at.mAttachShapeIndex], at.flags});
        return true;
      });
}

}  // namespace SCN
