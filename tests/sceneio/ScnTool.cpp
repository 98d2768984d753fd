// kavel_scntool IN INFMT OUT OUTFMT [STEPS]
//
// Loads the collection IN (format 0 binary, 1 XML, 2 COLLADA). With STEPS, the
// collection is instantiated into a new physics SDK (no target scene, no notify
// object), every scene is simulated STEPS times by 1/60 s, and every actor (with
// its record's id) and joint is exported into a new collection, which is what is
// written; without STEPS the loaded collection itself is written. OUT is saved in
// OUTFMT without default values and without cooked data. The last line printed is
// "actors A shapes S joints J" for the collection written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SceneIO/ScnCollection.h"
#include "SceneIO/ScnSdk.h"

namespace {

class PrintMessages : public SCN_errorReport {
 public:
  void reportMessage(bool isError, const char* text) override {
    std::fprintf(stderr, "ScnStream %s: %s\n", isError ? "ERROR" : "WARNING", text);
  }
};

bool ParseInt(const char* text, long lo, long hi, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end != text && *end == 0 && out >= lo && out <= hi;
}

// Simulates the instantiated scenes and exports their live objects into a new
// collection; null when the SDK cannot be made.
SCN::ScnPhysicsCollection* RunAndExport(SCN::ScnPhysicsCollection* loaded, long steps) {
  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
  if (!sdk) {
    std::fprintf(stderr, "kavel_scntool: the physics SDK could not be created\n");
    return nullptr;
  }
  if (!SCN::instantiateCollection(loaded, sdk, nullptr, nullptr, nullptr))
    std::fprintf(stderr, "kavel_scntool: some objects could not be created\n");
  SCN::ScnPhysicsCollection* out = SCN::createCollection(nullptr, nullptr);
  std::vector<NxScene*> done;
  for (auto& scene : loaded->mScenes.items) {
    auto* live = static_cast<NxScene*>(scene->mInstance);
    if (!live) continue;
    bool seen = false;
    for (NxScene* s : done) seen = seen || s == live;
    if (seen) continue;
    done.push_back(live);
    for (long i = 0; i < steps; ++i) {
      live->simulate(1.0f / 60.0f);
      live->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    out->mCurrentScene = nullptr;  // one scene record per live scene
    for (auto& actor : scene->mActors.items)
      if (actor->mInstance)
        SCN::addActor(out, static_cast<NxActor*>(actor->mInstance), actor->mUserProperties,
                      actor->mId);
    for (auto& joint : scene->mJoints.items)
      if (joint->mInstance)
        SCN::addJoint(out, static_cast<NxJoint*>(joint->mInstance), joint->joint.mUserProperties,
                      joint->joint.mId);
  }
  out->mCurrentScene = nullptr;
  sdk->release();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  long inFormat = 0, outFormat = 0, steps = -1;
  if ((argc != 5 && argc != 6) || !ParseInt(argv[2], 0, 2, inFormat) ||
      !ParseInt(argv[4], 0, 2, outFormat) || (argc == 6 && !ParseInt(argv[5], 0, 1000000, steps))) {
    std::fprintf(stderr,
                 "usage: kavel_scntool IN INFMT OUT OUTFMT [STEPS]\n"
                 "  formats: 0 binary, 1 XML, 2 COLLADA; STEPS: simulate that many 1/60 s steps\n");
    return 2;
  }
  PrintMessages messages;
  SCN::setErrorReport(&messages);
  SCN::ScnPhysicsCollection* loaded = SCN::loadCollection(argv[1], int(inFormat));
  if (!loaded) {
    std::fprintf(stderr, "kavel_scntool: '%s' could not be loaded\n", argv[1]);
    return 1;
  }
  SCN::ScnPhysicsCollection* written = loaded;
  if (steps >= 0) {
    written = RunAndExport(loaded, steps);
    if (!written) {
      SCN::releaseCollection(loaded);
      return 1;
    }
  }
  const bool saved = SCN::saveCollection(written, argv[3], int(outFormat), false, false);
  size_t actors = 0, shapes = 0, joints = 0;
  for (auto& scene : written->mScenes.items) {
    actors += scene->mActors.size();
    joints += scene->mJoints.size();
    for (auto& actor : scene->mActors.items) shapes += actor->mShapes.size();
  }
  if (written != loaded) SCN::releaseCollection(written);
  SCN::releaseCollection(loaded);
  SCN::setErrorReport(nullptr);
  if (!saved) {
    std::fprintf(stderr, "kavel_scntool: '%s' could not be written\n", argv[3]);
    return 1;
  }
  std::printf("actors %zu shapes %zu joints %zu\n", actors, shapes, joints);
  return 0;
}
