/*
 * Creates, loads, saves and releases a collection whose record tree is described by the
 * visitFields methods. Loading first probes the source, then goes through either the COLLADA
 * importer or a record stream; saving stamps the versions, optionally adds CCD skeletons, sets the
 * shared save switches and splits the same two ways. The caller owns what createCollection and
 * loadCollection return and gives it back to releaseCollection. Failure comes back as null or
 * false.
 */
#include "SceneIO/ScnCollection.h"

#include "SceneIO/ScnCollada.h"
#include "SceneIO/ScnRecordStream.h"
#include "SceneIO/ScnStreamFile.h"
#include "SceneIO/ScnStringPool.h"

namespace SCN {

bool cookOnExport = true;
bool autoGenerateCCD = false;
float ccdShrinkFactor = 0.9f;
int ccdHullVertexLimit = 16;

namespace {
// Keeps a null file name, possible when loading from memory, from reaching a %s in the messages.
const char* Name(const char* fileName) { return fileName ? fileName : ""; }
}  // namespace

void ScnPhysicsSDKDesc::visitFields(ScnFieldVisitor& v) {
  v.field("hwPageSize", hwPageSize, XmlElement);
  v.field("hwPageMax", hwPageMax, XmlElement);
  v.field("hwConvexMax", hwConvexMax, XmlElement);
}

void ScnParameterDesc::visitFields(ScnFieldVisitor& v) {
  v.enumeration("param", param, kNxParameter, XmlAttribute);
  v.field("value", value, XmlAttribute);
}

void ScnPhysicsCollection::visitFields(ScnFieldVisitor& v) {
  v.field("mId", mId, XmlAttribute);
  v.field("mUserProperties", mUserProperties, XmlAttribute);
  v.field("mSdkVersion", mSdkVersion, XmlAttribute);
  v.field("mScnVersion", mScnVersion, XmlAttribute);
  v.subRecord("mSDK", mSDK);
  v.list(mParameters);
  v.list(mConvexMeshes);
  v.list(mTriangleMeshes);
  v.list(mHeightFields);
  v.list(mSkeletons);
  v.list(mClothMeshes);
  v.list(mSoftBodyMeshes);
  v.list(mScenes);
  v.list(mSceneInstances);
}

ScnPhysicsCollection* createCollection(const char* id, const char* userProperties) {
  auto* c = new ScnPhysicsCollection();
  c->mId = internString(id);
  c->mUserProperties = internString(userProperties);
  c->mSdkVersion = kScnSdkVersion;
  c->mScnVersion = kScnStreamVersion;
  return c;
}

void releaseCollection(ScnPhysicsCollection* collection) { delete collection; }

ScnPhysicsCollection* loadCollection(const char* fileName, int format, void* memory,
                                     size_t length) {
  StreamFile* probe = StreamFile::open(fileName, "rb", memory, length);
  if (!probe) {
    reportError("Failed to open physics data file '%s' for read access", Name(fileName));
    return nullptr;
  }
  // The probe only shows that the source opens. It is closed first because the record stream below
  // opens the same source again.
  StreamFile::close(probe);
  if (format == Collada) return importColladaFile(fileName, memory, length);
  ScnRecordStream stream;
  if (!stream.open(fileName, format == Binary, "rb", memory, length)) return nullptr;
  auto* c = new ScnPhysicsCollection();
  c->readRecord(stream, nullptr);
  if (!stream.ok()) {
    reportError("Failed to load collection '%s'", Name(fileName));
    delete c;
    return nullptr;
  }
  if (autoGenerateCCD) autoGenerateCCDSkeletons(c, ccdShrinkFactor, ccdHullVertexLimit);
  stream.close();
  return c;
}

bool saveCollection(ScnPhysicsCollection* collection, const char* fileName, int format,
                    bool writeDefaults, bool writeCooked) {
  if (!collection) return false;
  // The id stays on the collection after the save: one without an id saved to "a.xml" is called
  // "a.xml" from then on, even if saved elsewhere later.
  if (fileName && (!collection->mId || !*collection->mId)) collection->mId = internString(fileName);
  collection->mSdkVersion = kScnSdkVersion;
  collection->mScnVersion = kScnStreamVersion;
  if (autoGenerateCCD) autoGenerateCCDSkeletons(collection, ccdShrinkFactor, ccdHullVertexLimit);
  // Both switches are process-wide, so they must be set before either writer runs, and they keep
  // their values after this call.
  saveCooked = writeCooked;
  saveDefaults = writeDefaults;
  if (format == Collada) {
    StreamFile* file = StreamFile::open(fileName, "wb", nullptr, 0);
    if (!file) {
      reportError("Failed to\topen file\t'%s' for write access.\tCOLLADA\tfile not written.",
                  Name(fileName));
      return false;
    }
    bool written = writeColladaDocument(collection, file, fileName);
    // Closing comes first in the condition so that the file is closed even when writing failed; a
    // failed close also counts as a failed save.
    if (!StreamFile::close(file) || !written) {
      reportError("Write failure saving COLLADA file '%s'", Name(fileName));
      return false;
    }
    return true;
  }
  if (format == Binary) saveDefaults = true;  // binary files hold every field
  ScnRecordStream stream;
  if (!stream.open(fileName, format == Binary, "wb")) {
    stream.close();
    return false;
  }
  collection->writeRecord(stream, nullptr);
  return stream.close();
}

}  // namespace SCN
