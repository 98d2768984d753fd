#pragma once
// The handheld's data items: texts, sounds, pictures (and camera photos), info
// entries (a text with a picture) and tasks, each with the named
// script-interface elements it shows: a list title (the data name + "Sprite",
// from a line of "scripts/corvath/files.txt"), a text, a picture, task check
// boxes, and one shared background panel per background class. Everything
// starts hidden but a picture, whose rectangle is empty until its first Show.
// A failed element or file is logged (level 1) and the item keeps what it
// could make. The elements outlive the item in the level's manager.
#include <cstdint>
#include <string>

#include "Corvath/CorvathListItem.h"
#include "Misc/Vec3.h"

// The file of the items' list titles (UTF-16, one title a line).
constexpr const char* kCorvathTitlesFile = "scripts/corvath/files.txt";

class InterfaceData : public CorvathListItem {
 public:
  enum Type : int32_t {
    Text = 0, TextBackground = 1, Sound = 2, SoundBackground = 3, Picture = 4, PictureBackground = 5,
    Info = 6, InfoBackground = 7, Task = 8
  };
  ~InterfaceData() override = default;
  // The name the device's menus list the item by.
  const std::string& GetName() const override { return name; }
  virtual void SetName(const std::string& n) { name = n; }
  void SetFont(int32_t font) override = 0;
  virtual void SetFontIndex(int32_t font) { fontIndex = font; }
  // Opens the item in the rectangle (screen fractions); marks it viewed.
  void Show(float l, float t, float r, float b) override = 0;
  // Makes its elements again (after they were lost).
  virtual void Build() {}
  void Hide() override = 0;
  virtual int32_t GetType() const = 0;

  int32_t reserved = 0;
  std::string file;
  std::string dataName;
  std::string name;
  int32_t fontIndex = 0;
  bool viewed = false;

 protected:
  // The list title: `name` = data name + "Sprite", the title line's text, hidden.
  void MakeListTitle(int32_t nameLine);
};

class TextData : public InterfaceData {
 public:
  TextData(const std::string& dataName, const std::string& textFile, int32_t nameLine);
  // For loading: no elements (they come back with the script interface's save).
  TextData() = default;
  void SetFont(int32_t font) override;
  void Show(float l, float t, float r, float b) override;
  void Hide() override;
  int32_t GetType() const override { return Text; }
  std::string textElement;
};

class TextDataBackground : public TextData {
 public:
  TextDataBackground(const std::string& dataName, const std::string& textFile, int32_t nameLine);
  TextDataBackground() = default;
  void Show(float l, float t, float r, float b) override;
  void Hide() override;
  int32_t GetType() const override { return TextBackground; }
  // The hint pop-up's way: the text (or none) on the background; not viewed.
  void ShowBackground(float l, float t, float r, float b, bool withText);
  float marginLeft = 0.025f, marginRight = 0.03f, marginTop = 0.05f, marginBottom = 0.05f;
  static const std::string backgroundElement;

 private:
  void PlaceText(float l, float t, float r, float b);
};

class SoundData : public InterfaceData {
 public:
  SoundData(const std::string& dataName, const std::string& soundFile, int32_t nameLine);
  SoundData() = default;
  // Loads `file` as the item's sound (-1 when it cannot be loaded, logged): a
  // loaded item's saved handle is no sound of this run.
  void LoadSoundFile();
  void SetFont(int32_t) override {}
  void Show(float l, float t, float r, float b) override;
  void Hide() override;
  int32_t GetType() const override { return Sound; }
  int32_t sound = -1;
};

class SoundDataBackground : public SoundData {
 public:
  SoundDataBackground(const std::string& dataName, const std::string& soundFile, int32_t nameLine);
  SoundDataBackground() = default;
  void Show(float l, float t, float r, float b) override;
  void Hide() override;
  int32_t GetType() const override { return SoundBackground; }
  static const std::string backgroundElement;
};

class PictureData : public InterfaceData {
 public:
  PictureData(const std::string& dataName, const std::string& pictureFile, int32_t nameLine);
  PictureData() = default;
  void SetFont(int32_t) override {}
  void Show(float l, float t, float r, float b) override;
  void Hide() override;
  int32_t GetType() const override { return Picture; }
  std::string GetPictureElement() const { return pictureElement; }
  std::string pictureElement;
};

class PictureDataBackground : public PictureData {
 public:
  PictureDataBackground(const std::string& dataName, const std::string& pictureFile, int32_t nameLine);
  PictureDataBackground() = default;
  void Show(float l, float t, float r, float b) override;
  void Hide() override;
  int32_t GetType() const override { return PictureBackground; }
  float marginLeft = 0.1f, marginRight = 0.1f, marginTop = 0.1f, marginBottom = 0.1f;
  static const std::string backgroundElement;
};

class InfoData : public InterfaceData {
 public:
  InfoData(const std::string& dataName, const std::string& textFile, const std::string& pictureFile,
           int32_t nameLine);
  // For loading: empty strings, the loader fills the rest.
  InfoData() = default;
  void SetFont(int32_t font) override;
  void Show(float l, float t, float r, float b) override;
  void Build() override;
  void Hide() override;
  int32_t GetType() const override { return Info; }
  std::string textElement, pictureElement, textFile, pictureFile;
  int32_t nameLine = 0;
  bool listed = true;
};

class InfoDataBackground : public InfoData {
 public:
  InfoDataBackground(const std::string& dataName, const std::string& textFile, const std::string& pictureFile,
                     int32_t nameLine);
  InfoDataBackground() = default;
  void Show(float l, float t, float r, float b) override;
  void Hide() override;
  int32_t GetType() const override { return InfoBackground; }
  float pictureLeft = 0.59f, pictureRight = 0.03f, pictureTop = 0.1f, pictureBottom = 0.54f, textLeft = 0.08f,
        textTop = 0.15f;
  static const std::string backgroundElement;
};

class TaskData : public InterfaceData {
 public:
  TaskData(const std::string& dataName, const std::string& textFile, int32_t textLine, float x, float y, float z);
  // For loading: empty strings, the loader fills the rest.
  TaskData() = default;
  void SetFont(int32_t font) override;
  void Show(float l, float t, float r, float b) override;
  void Build() override;
  void Hide() override;
  int32_t GetType() const override { return Task; }
  void SetExecuted(bool on) { executed = on; }
  std::string textElement, checkedBoxElement, uncheckedBoxElement, textFile;
  int32_t textLine = 0;
  bool executed = false;
  Vec3 target{0, 0, 0};
};
