// Fuzz target: any document handed to the COLLADA import must load or fail with a
// message, never crash. A loaded collection goes on the way a caller takes it:
// CCD skeletons are generated, it is instantiated into a physics SDK and stepped
// once, it is written out as a document again and that document is read back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "SceneIO/ScnCollada.h"
#include "SceneIO/ScnCollection.h"
#include "SceneIO/ScnSdk.h"
#include "SceneIO/ScnStreamFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  uint8_t none = 0;
  SCN::ScnPhysicsCollection* c =
      SCN::loadCollection("fuzz.dae", SCN::Collada, image.empty() ? &none : image.data(), size);
  if (!c) return 0;
  SCN::autoGenerateCCDSkeletons(c, 0.9f, 16);
  if (NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION)) {
    SCN::instantiateCollection(c, sdk, nullptr, nullptr, nullptr);
    for (auto& scene : c->mScenes.items)
      if (auto* live = static_cast<NxScene*>(scene->mInstance)) {
        live->simulate(1.0f / 60.0f);
        live->fetchResults(NX_RIGID_BODY_FINISHED, true);
      }
    sdk->release();
  }
  SCN::StreamFile* out = SCN::StreamFile::open(nullptr, "wmem", nullptr, 0);
  if (out && SCN::writeColladaDocument(c, out, "fuzz.dae")) {
    size_t written = size_t(out->tell());
    std::vector<uint8_t> again(out->image(), out->image() + written);
    SCN::ScnPhysicsCollection* back =
        SCN::loadCollection("again.dae", SCN::Collada, again.data(), again.size());
    SCN::releaseCollection(back);
  }
  SCN::StreamFile::close(out);
  SCN::releaseCollection(c);
  return 0;
}
