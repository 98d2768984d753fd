#pragma once
// The game's three text displays: the credits screen (menu page 6) scrolling
// "txt/credits.txt" over the dimmed menu picture; the help area, three short
// lines (level help, picked-up items, confirmations) near the bottom of the
// game view, each shown for a time that grows with its length; and the
// dialog subtitle, one line of "txt/dialogs.txt" in a dark band while its
// voice ("sounds/persons/dialogs/NNNN.wav") plays, the music ducked meanwhile.
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int CREDITS_ROWS_MAX = 100, CREDITS_ROW_CHARS = 256;
constexpr int HELP_LINE_CHARS = 1024;
constexpr float CREDITS_ROW_GAP = 32.0f;  // pixels of scroll between two lines

struct CreditsRow {
  uint8_t active = 0;
  float y = 0;
  char16_t text[CREDITS_ROW_CHARS] = {};
};
struct CreditsState {
  uint32_t rowCount = 0;
  CreditsRow rows[CREDITS_ROWS_MAX];
  uint8_t nextRow = 0;
  float distance = CREDITS_ROW_GAP;
  std::FILE* file = nullptr;
};
extern CreditsState g_Credits;

struct HelpLine {
  char16_t text[HELP_LINE_CHARS] = {};
  int32_t active = 0;
  float start = 0, duration = 0;
};
// Lines A, B and C in display order; line A also keeps its text id.
struct HelpArea {
  HelpLine line[3];
  int32_t textId = -1;
};
extern HelpArea g_Help;

struct DialogLine {
  char16_t text[HELP_LINE_CHARS] = {};
  int32_t active = 0;
  float start = 0, duration = 0;
  int32_t voice = -1;     // sound slot of the voice, -1 none
  int32_t lineCount = 0;  // text lines the last drawing took
};
extern DialogLine g_DialogLine;

// The seconds a help or dialog text of `length` characters stays: length / 10,
// below 5 seconds 4.
float TextDisplaySeconds(size_t length);
// The voice file of a dialog line ("sounds/persons/dialogs/%4.4d.wav"); empty
// for an id outside 0..9999.
std::string DialogVoiceName(int32_t id);

void ShowCredits();
void DrawCreditsScreen();
void EndCredits();

void ShowLevelHelp(int32_t id);
void ShowHintText(const char16_t* text);
// An item's name (the pick-up code): into the first free line of A, B, C; with
// all three busy the lines move up first and the name takes line C.
void ShowPickUpText(const char16_t* text);
void UpdateHelpText();
void DrawHelpText();

void PlayDialogLine(int32_t id);
void StopDialogLine();
void DrawDialogSubtitle();
// The frame's subtitle and help lines (only while no menu page is open).
void DrawSubtitles();
// A new game: the dialog line and the three help lines go.
void ClearInGameTexts();
