#pragma once
// The start-up options dialog and the two map-build dialogs as models: what
// each control shows and edits, and the rules of OK and Cancel, apart from how
// they are drawn. Without a display, or with "-nodialog", no dialog is shown:
// the saved configuration stands, the map build takes its saved settings (or
// the defaults) and the texture tool DXT1.
#include <cstdint>
#include <string>
#include <vector>

#include "App/MapBuildConfig.h"
#include "Misc/GameConfig.h"
#include "Platform/D3DFormat.h"

// What the hardware offers, deciding which lists have entries and which boxes
// are enabled.
struct DialogCaps {
  uint32_t maxAnisotropy = 16;
  uint32_t simultaneousTextures = 8;
  int pixelShaderLevel = 4;           // 0 none, 1 v1.1, 2 v1.4, 3 v2.0, 4 v3.0
  std::vector<int> multisampleTypes;  // supported types from 2 to 16
};

enum class DialogResult { Open, Ok, Cancel };

class OptionsDialogModel {
 public:
  enum Kind { Label, CheckBox, List, Slider, Button };
  struct Control {
    int id;
    Kind kind;
    int textLine;                      // line of "txt/init.txt" (-1: none)
    std::string text;                  // shown (the line, or the fallback)
    std::vector<std::string> entries;  // lists
    int value = 0;                     // check mark, list selection or slider position
    int minimum = 0, maximum = 0;      // sliders
    bool enabled = true, hidden = false;
  };

  // Takes the configuration and the hardware's offer; labels from
  // "txt/init.txt" where it has their lines.
  void Open(const GameConfigData& config, const DialogCaps& caps);
  Control* Find(int id);
  // The label that names a list or slider (0: none), and whether a label
  // names one; the dialog shows such a label above its control.
  static int LabelOf(int id);
  static bool NamesAControl(int labelId);
  // A list selection or slider position, stored in its field at once.
  void Select(int id, int value);
  // A check box toggled.
  void Check(int id, bool on);
  DialogResult Ok();
  DialogResult Cancel();
  // "Run benchmark": the list's choice (1..3), then as OK.
  DialogResult RunBenchmark();

  const GameConfigData& config() const { return config_; }
  int benchmarkChoice() const { return benchmark_; }
  const std::vector<Control>& controls() const { return controls_; }
  DialogResult result() const { return result_; }

 private:
  void Store(const Control& c);
  GameConfigData config_;
  std::vector<Control> controls_;
  int benchmark_ = 0;
  DialogResult result_ = DialogResult::Open;
};

// A lighting preset of "txt/radiosity.txt": a name and two colours 0x00RRGGBB.
struct RadiosityPreset {
  std::string name;
  uint32_t colourA = 0, colourB = 0;
};
constexpr int RADIOSITY_PRESET_COUNT = 32;
// Reads the presets (at most 32; further ones are skipped). A missing file
// gives none.
std::vector<RadiosityPreset> LoadRadiosityPresets(const char* file = "txt/radiosity.txt");

// The "Radiosity setup" dialog: its edit boxes, check boxes and lists edit a
// copy of the map-build settings; OK stores and saves them, Cancel leaves the
// settings as they were.
class RadiosityDialogModel {
 public:
  enum Kind { Edit, CheckBox, List };
  struct Control {
    int id;
    Kind kind;
    const char* text;  // the label shown beside or on it
  };
  // In the order they are laid out.
  static const Control kControls[12];
  static const Control* Find(int id);

  // The saved settings (or the defaults) and the presets.
  void Open();
  MapBuildSettings& settings() { return settings_; }
  const std::vector<RadiosityPreset>& presets() const { return presets_; }

  // An edit box's text: its setting as an integer.
  std::string EditText(int id) const;
  // An edited box stores its text at once: the field of view and the distance
  // as numbers, the others as integers.
  void SetText(int id, const char* text);
  bool Checked(int id) const;
  void Check(int id, bool on);
  // A list's entries and its selection (-1: none).
  std::vector<std::string> Entries(int id) const;
  int Selection(int id) const;
  void Select(int id, int index);

  // Stores the settings in g_MapBuildSettings, hands over the preset's colours
  // and saves the file; an ambient-occlusion build then turns soft shadows off
  // and runs one radiosity pass.
  DialogResult Ok();
  DialogResult Cancel() { return result_ = DialogResult::Cancel; }
  DialogResult result() const { return result_; }
  uint32_t colourA() const { return colourA_; }
  uint32_t colourB() const { return colourB_; }

 private:
  MapBuildSettings settings_;
  std::vector<RadiosityPreset> presets_;
  uint32_t colourA_ = 0, colourB_ = 0;
  DialogResult result_ = DialogResult::Open;
};

// The "Texture Converter Setup" dialog: the texture tool's output format.
class TextureConverterDialogModel {
 public:
  static const char* const kEntries[5];
  // The first entry is selected when the dialog opens.
  void Select(int index) {
    if (index >= 0 && index < 5) selection_ = index;
  }
  int selection() const { return selection_; }
  // The chosen format, also stored in TextureConverterFormat.
  D3DFORMAT Ok();
  // TextureConverterFormat keeps what it held.
  DialogResult Cancel() { return result_ = DialogResult::Cancel; }
  DialogResult result() const { return result_; }

 private:
  int selection_ = 0;
  DialogResult result_ = DialogResult::Open;
};

// The colours of the chosen preset, for the radiosity pass.
extern uint32_t RadiosityColourA, RadiosityColourB;
// The map build's settings without its dialog: the saved settings (or the
// defaults) and the chosen preset's colours, unsaved.
void TakeSavedRadiositySettings();
