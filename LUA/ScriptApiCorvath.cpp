// Registration of the handheld computer's functions (engine module 1): the
// device's items, containers and queries, the dialogs and the notebook. The
// functions themselves are the handheld library's; the device ones do nothing
// (and give their fixed answer) while the hero has no device.
#include "Corvath/Corvath.h"
#include "Corvath/InterfaceData.h"
#include "Corvath/notepad/notepad.h"
#include "Corvath/quillornDialogs.h"
#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"
#include "Misc/ContactElement.h"

namespace {

// Fills the fields that all kinds of item share. The picture and target keep whatever
// InterfaceDataDesc gives them unless InfoDesc or TaskDesc sets them afterwards.
InterfaceDataDesc Desc(const std::string& name, int32_t type, const std::string& file, int32_t nameLine,
                       int32_t list, bool background) {
  InterfaceDataDesc d;
  d.name = name;
  d.type = type;
  d.file = file;
  d.nameLine = nameLine;
  d.list = list;
  d.background = background;
  return d;
}

// The device is asked for on each call and never stored, so a script sees at once when the hero
// gains or loses it. False means either that there is no device or that AddData refused the item.
bool Add(const InterfaceDataDesc& d) {
  CorvathInterface* device = GetCorvath();
  return device && device->AddData(d);
}
// Same rule as Add, with the container found by name inside the device.
bool AddTo(const std::string& container, const InterfaceDataDesc& d) {
  CorvathInterface* device = GetCorvath();
  return device && device->AddDataToContainer(container, d);
}

// The item type is a template argument, so each kind becomes a separate function that def can
// register, and scripts never pass a type number.
template <int Type>
bool AddPlain(const std::string& name, const std::string& file, int32_t nameLine, int32_t list, bool background) {
  return Add(Desc(name, Type, file, nameLine, list, background));
}
// The container name comes first; the remaining arguments keep the order of AddPlain.
template <int Type>
bool AddPlainTo(const std::string& container, const std::string& name, const std::string& file, int32_t nameLine,
                int32_t list, bool background) {
  return AddTo(container, Desc(name, Type, file, nameLine, list, background));
}
// The picture stands between the file and the name line. Since name, file and picture are all
// strings, swapping two of them still compiles, so keep the order the same in both callers and in
// the scripts.
InterfaceDataDesc InfoDesc(const std::string& name, const std::string& file, const std::string& picture,
                           int32_t nameLine, int32_t list, bool background) {
  InterfaceDataDesc d = Desc(name, InterfaceData::Info, file, nameLine, list, background);
  d.pictureFile = picture;
  return d;
}
// The target is stored as three separate numbers, copied without scaling.
InterfaceDataDesc TaskDesc(const std::string& name, const std::string& file, int32_t nameLine, int32_t list,
                           bool background, const vector3& at) {
  InterfaceDataDesc d = Desc(name, InterfaceData::Task, file, nameLine, list, background);
  d.target[0] = at.x;
  d.target[1] = at.y;
  d.target[2] = at.z;
  return d;
}
bool AddInfoData(const std::string& name, const std::string& file, const std::string& picture, int32_t nameLine,
                 int32_t list, bool background) {
  return Add(InfoDesc(name, file, picture, nameLine, list, background));
}
bool AddInfoDataToContainer(const std::string& container, const std::string& name, const std::string& file,
                            const std::string& picture, int32_t nameLine, int32_t list, bool background) {
  return AddTo(container, InfoDesc(name, file, picture, nameLine, list, background));
}
bool AddTaskData(const std::string& name, const std::string& file, int32_t nameLine, int32_t list, bool background,
                 vector3 at) {
  return Add(TaskDesc(name, file, nameLine, list, background, at));
}
bool AddTaskDataToContainer(const std::string& container, const std::string& name, const std::string& file,
                            int32_t nameLine, int32_t list, bool background, vector3 at) {
  return AddTo(container, TaskDesc(name, file, nameLine, list, background, at));
}
void AddDataContainer(const std::string& name, vector3 at, uint32_t code) {
  // Nothing is returned, so a script cannot tell from this call whether the container was made;
  // findDataContainer answers that.
  if (CorvathInterface* device = GetCorvath()) device->AddDataContainer(name, Vec3(at.x, at.y, at.z), code);
}
// Only the presence of the container is reported; the pointer itself stays on the C++ side.
bool FindDataContainer(const std::string& name) {
  CorvathInterface* device = GetCorvath();
  return device && device->FindDataContainer(name) != nullptr;
}
bool IsDataContainerLocked(const std::string& name) {
  // Without a device the answer is true, unlike the other yes-or-no queries here, so a script
  // waiting for an unlocked container does not go on. Keep the test as an "or": with "and" a
  // missing device would read as unlocked.
  CorvathInterface* device = GetCorvath();
  return !device || device->IsDataContainerLocked(name);
}
bool SetTaskExecuted(const std::string& name, bool executed) {
  CorvathInterface* device = GetCorvath();
  return device && device->SetTaskExecuted(name, executed);
}
// Without a device the script still receives a string, not nil, and can compare or join it without
// a test.
std::string GetAlarmLock() {
  CorvathInterface* device = GetCorvath();
  return device ? device->GetAlarmLock() : std::string();
}
bool HasNotViewedData() {
  CorvathInterface* device = GetCorvath();
  return device && device->HasNotViewedData();
}
// The hint is made (in its default font without a device); the scripts' answer
// is false whatever happened.
bool AddHelperScript(vector3 at, const std::string& file) {
  AddHelper(Vec3(at.x, at.y, at.z), file);
  return false;
}
bool IsPhotoTaken() {
  CorvathInterface* device = GetCorvath();
  return device && device->IsPhotoTaken();
}

}  // namespace

void RegisterHandheldScriptFunctions(lua_State* L) {
  using namespace luabind;
  // These functions are bound directly, without a wrapper here that asks for the device first.
  module(L)[def("startDialog", &startDialog), def("isMainHeroInDialog", &isMainHeroInDialog),
            def("addNotepadMapImage", &addNotepadMapImage), def("addNotepadDataToTextPage", &addNotepadDataToTextPage),
            def("addNotepadDataToMapPage", &addNotepadDataToMapPage)];
  // The quoted names are what scripts look up at run time, so their spelling must stay as it is,
  // even where it differs from the C++ name: isCorvathHaveNotViewinData leads to HasNotViewedData,
  // and addImageData creates an item of type Picture. A renamed string still compiles, but scripts
  // calling the old name would then find nil.
  module(L)[def("addTextData", &AddPlain<InterfaceData::Text>), def("addImageData", &AddPlain<InterfaceData::Picture>),
            def("addSoundData", &AddPlain<InterfaceData::Sound>), def("addInfoData", &AddInfoData),
            def("addTaskData", &AddTaskData),
            def("addTextDataToContainer", &AddPlainTo<InterfaceData::Text>),
            def("addImageDataToContainer", &AddPlainTo<InterfaceData::Picture>),
            def("addSoundDataToContainer", &AddPlainTo<InterfaceData::Sound>),
            def("addInfoDataToContainer", &AddInfoDataToContainer),
            def("addTaskDataToContainer", &AddTaskDataToContainer), def("addDataContainer", &AddDataContainer),
            def("findDataContainer", &FindDataContainer), def("isDataContainerLocked", &IsDataContainerLocked),
            def("setTaskExecuted", &SetTaskExecuted), def("getAlarmLock", &GetAlarmLock),
            def("isCorvathHaveNotViewinData", &HasNotViewedData), def("isMHDoPhoto", &IsPhotoTaken),
            def("addHelper", &AddHelperScript)];
}
