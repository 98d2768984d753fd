#pragma once
// Conversations between the hero and a character, read from a dialog XML file
// (its "DialogSettings" and one element per phrase under "Phrases"; the first
// phrase is "Phrase_start"). The character's phrase shows at the top of the
// screen and is spoken; the hero's replies are listed below it, picked with
// actions 0 and 1 and confirmed with action 8; the chosen reply plays and
// leads to the character's next phrase. A phrase may run a script command
// when it starts and when it is left. The hero does not move while a dialog
// runs. The one manager (GetDialogManager) runs from the game's draw pass and
// draws through the script interface.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The phrase kinds of the file's "PhraseType".
enum PhraseType : int32_t { PHRASE_NONE = 0, PHRASE_PHRASE = 1, PHRASE_ANSWER = 2 };

class DialogPhrase {
 public:
  DialogPhrase(int32_t type, const std::string& name, const std::string& textFile, uint32_t line,
               const std::vector<std::string>& answers, const std::string& soundFile);
  bool HasNoAnswers() const { return answers.empty(); }

  int32_t type;
  std::string name;
  std::u16string text;
  std::vector<std::string> answers;
  std::string soundFile;
  std::string startCommand;
  std::string endCommand;
};

struct DialogLayout {
  float phraseTop = 0.1f, phraseLeft = 0.2f, phraseWidth = 0.8f, phraseHeight = 0.015f;
  float answerTop = 0.4f, answerLeft = 0.2f, answerWidth = 0.8f, answerHeight = 0.015f;
  float answerSpacing = 0.1f;
};

class QuillornDialog {
 public:
  // Reads the file; one that cannot be read gives a dialog without phrases.
  explicit QuillornDialog(const std::string& file);
  // Every answer name names a phrase of the dialog (false: the first that does
  // not is logged), and the dialog has its first phrase "Phrase_start".
  bool Validate() const;
  void ShowElements();
  void HideElements();

  std::string fileName;
  std::string textFile;
  std::string fontName;
  int32_t fontSize = 8;
  std::map<std::string, std::unique_ptr<DialogPhrase>> phrases;  // by name, byte order
  DialogLayout layout;
  std::string answerIcon;
  std::string phraseIcon;
  std::string answerBackground;
  std::string phraseBackground;
  bool showBackgrounds = false;
};

class QuillornDialogs {
 public:
  // Starts the dialog when it validates (the running one, if any, is
  // replaced and freed); a dialog refused is logged "try start not valid
  // dialog" and freed, and the manager stays as it was.
  void Start(std::unique_ptr<QuillornDialog> dialog);
  // One frame of the running dialog (nothing without one).
  void Update(float dt);
  // Ends the running dialog: its elements hide and the hero may move again.
  void End();
  bool Running() const { return current != nullptr; }

  std::unique_ptr<QuillornDialog> current;
  DialogPhrase* phrase = nullptr;  // the current phrase of `current`
  DialogPhrase* chosen = nullptr;  // the highlighted or chosen reply of `current`
  DialogLayout layout;
  int32_t selectedAnswer = 1;
  bool answerChosen = false;
  float timer = 0;
  std::string lastSoundFile;
  float duration = 0;
  int32_t font = 0;

 private:
  void PlayPhraseSound(const DialogPhrase& p);
  // Makes the phrase of that name the current one (none: the dialog ends).
  void MoveTo(const std::string& name);
  static bool RunCommand(std::string& command);
  void QueuePhrase(const std::u16string& text, float x, float y, float right, float spacing, uint32_t colour);
};

QuillornDialogs& GetDialogManager();
// The script functions.
void startDialog(const std::string& file);
bool isMainHeroInDialog();
