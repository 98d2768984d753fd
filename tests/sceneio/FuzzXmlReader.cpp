// Fuzz target: any text handed to the XML stream reader must load or fail with a
// message, never crash; what loads is instantiated into a running scene as the
// game does and takes a step.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzLoadedScene.h"
#include "SceneIO/ScnCollection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  uint8_t none = 0;
  SCN::ScnPhysicsCollection* c =
      SCN::loadCollection("fuzz.xml", SCN::Xml, image.empty() ? &none : image.data(), size);
  fuzz_scene::InstantiateAndStep(c);
  SCN::releaseCollection(c);
  return 0;
}
