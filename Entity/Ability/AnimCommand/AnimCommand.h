#pragma once
// The timed commands of one animation: sounds, footsteps, tools, meshes, script
// calls and thrown meshes, each fired when the playing animation passes its
// frame. Read from the attributes of a descriptor's "AnimCmd" node.
#include <cstdint>
#include <string>
#include <vector>

class CEntity;

// The command kinds, by the word their attribute name contains.
enum AnimCommandKind : int32_t {
  ANIMCMD_PLAYSOUND = 0,
  ANIMCMD_ACTIVATETOOL = 1,
  ANIMCMD_FOOTSTEP = 2,
  ANIMCMD_SCRIPT = 3,
  ANIMCMD_ATTACHMESH = 4,
  ANIMCMD_DETACHMESH = 5,
  ANIMCMD_THROWPHYSMESH = 6,
};
constexpr int ANIMCMD_MAX_WORDS = 9;

// The kind of an attribute name (lower-cased, then tested for each word in turn:
// "playsound", "activatetool", "script", "footstep", "attachmesh",
// "detachmesh", "throwphysmesh"); -1 when it contains none.
int32_t AnimCommandKindOf(const std::string& attributeName);

// One command: word 0 is its frame, the rest its arguments.
struct AnimCommand {
  int32_t kind = 0;
  int32_t wordCount = 0;
  std::string words[ANIMCMD_MAX_WORDS];
};

class AnimCommandList {
 public:
  struct FrameGroup {
    int32_t frame = 0;
    std::vector<AnimCommand> commands;
  };

  // One attribute of "AnimCmd": the kind from its name; the value split at
  // spaces into at most nine words (lower-cased, except for a script's words);
  // appended to the group of its frame. Unknown names are skipped.
  void Add(const std::string& name, const std::string& value);
  // Every group's frame moves by `offset` (the first frame of the motion).
  void ShiftFrames(int32_t offset);
  // Runs the commands of every group whose frame lies in the window between the
  // two frames, both ends included; nothing for a window shorter than 2.4e-7.
  void Run(float a, float b);

  std::vector<FrameGroup> groups;  // in order of first appearance of their frame
  CEntity* entity = nullptr;       // set by the animation ability before each run

 private:
  void Execute(const AnimCommand& command);
};

// The minimum word count of each kind; a command with fewer does nothing.
int32_t AnimCommandWordsNeeded(int32_t kind);
