#pragma once
// Game mode 4's notebook: a full-screen double page opened and closed with
// action 84, a text page of notes in two columns and a map page with a picture
// beside notes. Scripts add lines of the notebook's text table; actions 85 and
// 86 (or a click at the bottom page corners) turn the text page, action 15 (or
// a click on the tab at the top) switches pages. While it is open the hero
// does not move, turn or use his hands. Settings: "scripts/objects/notebook.cfg"
// (section "notebook"). Drawn through the script interface.
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* NOTEPAD_CONFIG = "scripts/objects/notebook.cfg";

class Notepad {
 public:
  enum State : int32_t { Closed = 0, TextPage = 1, MapPage = 2 };

  Notepad();
  // Hides its elements; a notebook released open gives the hero back his
  // move, turn and hands.
  ~Notepad();
  Notepad(const Notepad&) = delete;
  Notepad& operator=(const Notepad&) = delete;

  void Update(float dt);
  void SetMapImage(const std::string& texture);
  void AddTextPageData(int32_t line);
  void AddMapPageData(int32_t line);

  // The lines of a text broken at `perLine` characters (whole words).
  static std::vector<std::u16string> Reflow(const std::u16string& text, size_t perLine);

  std::string backgroundTexture;
  std::string backgroundElement = "tinCretsNotepadBackground";
  std::string mapElement;
  std::u16string textPageText;
  std::vector<std::u16string> textPageLines;
  std::u16string mapPageText;
  std::vector<std::u16string> mapPageLines;
  std::string onSound, offSound, changePageSound;
  std::string leftHandTexture, rightHandTexture;
  std::string textData;
  int32_t state = Closed;
  uint32_t textSpread = 0;
  uint32_t mapSpread = 0;
  float textLeft = 0, textTop = 0;
  float lineSpacing = 0.025f;
  float mapRect[4] = {0, 0, 0, 0};
  std::string cursorElement = "tinCrestNotepadMouse";
  bool nextClick = false, previousClick = false, switchClick = false;
  float clickTimer = 0;
  int32_t charactersPerLine = 50;
  int32_t linesPerPage = 25;

 private:
  void UpdateTextPage(float dt);
  void UpdateMapPage(float dt);
  void Cursor(float switchFrom, float switchTo);
  void HideAll();
  void PlaySound(const std::string& file);
  void QueueLine(const std::u16string& text, float x, int32_t row);
  // Gives the hero back what the open notebook took.
  void ReleaseHero();
  bool justOpened_ = false;
  float savedRotX_ = 0, savedRotY_ = 0;
};

// The level's notebook (null outside game mode 4 or between levels).
Notepad* GetNotepad();
void CreateNotepad();
void ReleaseNotepad();

// The script functions: nothing without a notebook.
void addNotepadMapImage(const std::string& texture);
void addNotepadDataToTextPage(int32_t line);
void addNotepadDataToMapPage(int32_t line);
