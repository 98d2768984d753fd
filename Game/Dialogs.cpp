/*
 * Holds the state and rules of three dialogs, for game options, map build settings and a texture
 * format, and draws nothing itself. The options model is built from one static table: Open copies
 * a configuration into config_ and fills controls_ from it, Select writes lists and sliders
 * straight back to that copy, and check boxes follow only in Ok. The map build model edits
 * settings_, a private copy of g_MapBuildSettings, which Ok writes back together with the two
 * colours of the chosen preset. Both need Open first, since it loads what their other methods
 * read.
 */
#include "Game/Dialogs.h"

#include <algorithm>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Misc/SharedState.h"
#include "Platform/LittleEndian.h"
#include "Render/TextTables.h"
#include "file_system/file_system.h"

// Packed as 0xRRGGBB. Both stay 0 until a map build dialog is confirmed or
// TakeSavedRadiositySettings finds a matching preset.
uint32_t RadiosityColourA = 0, RadiosityColourB = 0;

namespace {

// A configuration field a control edits.
struct Field {
  int (*get)(const GameConfigData&);
  void (*set)(GameConfigData&, int);
};
// The lambdas capture nothing, so they convert to the plain function pointers of Field. The setter
// casts to the member's own type, so a value must fit that type as well as int.
#define KAVEL_FIELD(member)                                                \
  Field {                                                                  \
    [](const GameConfigData& c) { return int(c.member); },                 \
        [](GameConfigData& c, int v) { c.member = decltype(c.member)(v); } \
  }

// One row of the options template. A row becomes a Control in Open, and Store comes back to it by
// id to find the field to write.
struct ControlSpec {
  int id;
  OptionsDialogModel::Kind kind;
  // Line of txt/init.txt that holds the caption; a negative number means no caption is looked up
  // and the fallback stands.
  int textLine;
  const char* fallback;
  // Must be tested before field is used: rows without a field carry null function pointers.
  bool hasField;
  Field field;
  bool hidden;
};

using K = OptionsDialogModel::Kind;
const Field kNoField{nullptr, nullptr};

// The row order is the order of controls_, and so the order in which the dialog lays them out. Ids
// must stay unique, because both Spec and Find stop at the first match. Hidden rows still become
// controls, and hidden check boxes with a field are still stored by Ok.
const ControlSpec kControls[] = {
    {1081, K::Label, 1, "Konfiguracja grafiki", false, kNoField, false},
    {1002, K::CheckBox, 4, "Kolor 32-bit", true, KAVEL_FIELD(color32), false},
    {1012, K::CheckBox, 5, "Potrojne buforowanie", true, KAVEL_FIELD(tripleBuffering), false},
    {1031, K::List, -1, "", true, KAVEL_FIELD(resolution), false},
    {1082, K::Label, 2, "Rozdzielczosc", false, kNoField, false},
    {1085, K::Label, 19, "Zasieg widzenia", false, kNoField, false},
    {1032, K::List, -1, "", true, KAVEL_FIELD(viewDistance), false},
    {1086, K::Label, 20, "Filtrowanie tekstur", false, kNoField, false},
    {1033, K::List, -1, "", true, KAVEL_FIELD(textureFilter), false},
    {1087, K::Label, 21, "Anizotropia", false, kNoField, false},
    {1034, K::List, -1, "", true, KAVEL_FIELD(anisotropy), false},
    {1035, K::CheckBox, 9, "Kompresja tekstur", true, KAVEL_FIELD(textureCompression), false},
    {1036, K::CheckBox, 12, "Przetwarzanie scen", true, KAVEL_FIELD(postProcessing), false},
    {1037, K::CheckBox, 13, "Cienie postaci", true, KAVEL_FIELD(shadows), false},
    {1088, K::Label, 22, "Jakosc tekstur", false, kNoField, false},
    {1038, K::List, -1, "", true, KAVEL_FIELD(textureQuality), false},
    {1090, K::Label, 24, "Jakosc oswietlenia", false, kNoField, false},
    {1039, K::List, -1, "", true, KAVEL_FIELD(lightmapFormat), false},
    {1089, K::Label, 23, "Jakosc symulacji wypuklosci", false, kNoField, false},
    {1040, K::List, -1, "", true, KAVEL_FIELD(bumpQuality), false},
    {1041, K::CheckBox, 17, "Niebo", true, KAVEL_FIELD(sky), false},
    {1043, K::CheckBox, 10, "Symulacja wypuklosci", true, KAVEL_FIELD(bump), false},
    {1091, K::Label, 25, "Antyaliasing", false, kNoField, false},
    {1044, K::List, -1, "", true, KAVEL_FIELD(antialiasing), false},
    {1045, K::Slider, -1, "", true, KAVEL_FIELD(gamma), false},
    {1084, K::Label, 18, "Korekcja gamma", false, kNoField, false},
    {1047, K::CheckBox, 7, "Detale tekstur", true, KAVEL_FIELD(textureDetail), false},
    {1092, K::Label, 26, "Konfiguracja dzwieku", false, kNoField, false},
    {1051, K::CheckBox, 27, "Dzwiek WL.", true, KAVEL_FIELD(soundOn), false},
    {1052, K::CheckBox, 29, "Wlacz EAX", true, KAVEL_FIELD(eaxOn), false},
    {1055, K::CheckBox, 28, "Akceleracja sprzetowa", true, KAVEL_FIELD(hardwareSound), false},
    {1056, K::CheckBox, 30, "Muzyka WL.", true, KAVEL_FIELD(musicOn), false},
    {1057, K::Slider, -1, "", true, KAVEL_FIELD(musicVolume), false},
    {1093, K::Label, 31, "Glosnosc muzyki", false, kNoField, false},
    {1060, K::Slider, -1, "", true, KAVEL_FIELD(shadingQuality), false},
    {1083, K::Label, 14, "Jakosc cieniowania", false, kNoField, false},
    {1066, K::List, -1, "", true, KAVEL_FIELD(refreshRate), false},
    {65535, K::Label, 3, "Odswiezanie", false, kNoField, false},
    {1068, K::List, -1, "", true, KAVEL_FIELD(pixelShaderLevel), false},
    {1075, K::CheckBox, 15, "Zmiekczanie cieni", true, KAVEL_FIELD(smoothShadows), false},
    {1071, K::Slider, -1, "", true, KAVEL_FIELD(effectsVolume), false},
    {1094, K::Label, 32, "Glosnosc efektow dynamicznych", false, kNoField, false},
    {1072, K::Slider, -1, "", true, KAVEL_FIELD(soundVolume), false},
    {1095, K::Label, 33, "Glosnosc dzwieku", false, kNoField, false},
    {1053, K::CheckBox, 11, "Poziom symulacji wypuklosci", true, KAVEL_FIELD(bumpLevel), false},
    {1080, K::CheckBox, 34, "Оконный режим", true, KAVEL_FIELD(windowed), false},
    {1078, K::CheckBox, 36, "HDR effects enable", true, KAVEL_FIELD(hdr), false},
    {1079, K::CheckBox, 37, "Parallax mapping enable", true, KAVEL_FIELD(parallax), false},
    {1096, K::CheckBox, 35, "", true, KAVEL_FIELD(physics), true},
    {1097, K::CheckBox, 38, "", true, KAVEL_FIELD(dof), true},
    {1098, K::CheckBox, 39, "Enable Video", true, KAVEL_FIELD(video), false},
    {1100, K::CheckBox, 41, "Hdr Quality", true, KAVEL_FIELD(hdrQuality), false},
    {1027, K::CheckBox, 8, "Odbicia", true, KAVEL_FIELD(reflections), true},
    {1074, K::CheckBox, 16, "Cienie obiektow", true, KAVEL_FIELD(objShadows), true},
    {1077, K::List, -1, "", false, kNoField, true},
    {1046, K::Button, 0, "Uruchom tester", false, kNoField, true},
    {1099, K::CheckBox, 40, "", true, KAVEL_FIELD(deffered), true},
    {1, K::Button, -1, "OK", false, kNoField, false},
    {1076, K::Button, -1, "Cancel", false, kNoField, false},
};

// The label that names each list and slider: in the template some stand
// before their control and some after it (the dialog places them by position).
const std::pair<int, int> kControlLabels[] = {{1031, 1082}, {1032, 1085},  {1033, 1086}, {1034, 1087}, {1038, 1088},
                                              {1039, 1090}, {1040, 1089},  {1044, 1091}, {1045, 1084}, {1057, 1093},
                                              {1060, 1083}, {1066, 65535}, {1071, 1094}, {1072, 1095}};

const ControlSpec* Spec(int id) {
  for (const ControlSpec& s : kControls)
    if (s.id == id) return &s;
  return nullptr;
}

// Reads up to the terminating zero and turns each 16-bit unit into one, two or three bytes.
std::string Utf8(const char16_t* s) {
  std::string out;
  for (; *s; ++s) {
    const uint32_t c = *s;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      // Two bytes carry 5 and 6 bits. The Cyrillic letter U+041E gives 0xC0 | 0x10 = 0xD0, then
      // 0x80 | 0x1E = 0x9E.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The configuration stores positions in these lists, not their texts, so reordering or inserting
// entries changes the meaning of saved settings. An id that is not a list gets no entries.
std::vector<std::string> ListEntries(int id, const DialogCaps& caps) {
  switch (id) {
    case 1031: return {"640x480", "800x600", "1024x768", "1152x864", "1280x960", "1280x1024", "1600x1200"};
    case 1032: return {"Far", "Medium", "Near"};
    case 1033: return {"Linear", "Anisotropic", "Trilinear+Anisotropic", "Trilinear"};
    case 1034: {
      // One entry per power of two the hardware reaches (1 for none or 1).
      std::vector<std::string> e = {"1"};
      // The position is thus the exponent: with a maximum of 16 the entries are 1, 2, 4, 8, 16 and
      // index 3 means 8. The fixed bound of 256 also ends the loop long before doubling could
      // overflow, whatever the device reports.
      for (uint32_t a = 2; a <= 256 && a <= caps.maxAnisotropy; a *= 2) e.push_back(std::to_string(a));
      return e;
    }
    case 1038: return {"Maximum", "Medium", "Low", "Very Low"};
    case 1039: return {"32 bit (best)", "16 bit (good)", "compress (poor)"};
    case 1040: return {"Maximum", "Medium", "Minimum"};
    case 1044: {
      std::vector<std::string> e = {"none"};
      // Types outside 2 to 16 are skipped, so an index counts only the types kept. For types 2, 4
      // and 8, index 0 is "none" and index 2 is "4 samples".
      for (int t : caps.multisampleTypes)
        if (t >= 2 && t <= 16) e.push_back(std::to_string(t) + " samples");
      return e;
    }
    case 1066: return {"Default", "60", "75", "85", "100", "120", "140"};
    case 1068: {
      static const char* names[4] = {"Shader v1.1", "Shader v1.4", "Shader v2.0", "Shader v3.0"};
      std::vector<std::string> e;
      // Level 2 offers the first two names. Level 0 leaves the list empty, a case Open has to
      // allow for when it limits the index.
      for (int i = 0; i < caps.pixelShaderLevel && i < 4; ++i) e.push_back(names[i]);
      return e;
    }
    case 1077: return {"Benchmark1", "Benchmark2", "Benchmark3"};
  }
  return {};
}

}  // namespace

// Returns 0 when no label belongs to the control. No row has id 0, so passing that on to Find
// gives null.
int OptionsDialogModel::LabelOf(int id) {
  for (const auto& [control, label] : kControlLabels)
    if (control == id) return label;
  return 0;
}

// Lets the dialog skip such a label in template order, as it is drawn directly above its control
// instead.
bool OptionsDialogModel::NamesAControl(int labelId) {
  for (const auto& pair : kControlLabels)
    if (pair.second == labelId) return true;
  return false;
}

// Can be called again on the same model: the copy, the result and all controls are replaced, so
// pointers from an earlier Find no longer hold.
void OptionsDialogModel::Open(const GameConfigData& config, const DialogCaps& caps) {
  config_ = config;
  result_ = DialogResult::Open;
  benchmark_ = 0;
  controls_.clear();
  // Set before the loop so that the hidden physics box reads as on.
  config_.physics = 1;
  const bool ps11 = caps.pixelShaderLevel >= 1;
  config_.pixelShader11 = ps11 ? 1 : 0;  // what the hardware offers, kept with the settings
  for (const ControlSpec& s : kControls) {
    Control c{s.id, s.kind, s.textLine, s.fallback, {}, 0, 0, 0, true, s.hidden};
    if (s.textLine >= 0) {
      std::vector<char16_t> text(TEXT_BUFFER_CHARS, 0);
      // The buffer starts zeroed, so if no text is written the first character is still 0 and the
      // fallback caption stays.
      LoadTextById("txt/init.txt", s.textLine, text.data());
      if (text[0]) c.text = Utf8(text.data());
    }
    c.entries = ListEntries(s.id, caps);
    // The minimum is 0 for every control. The slider 1060 runs from 0 to 3 and the others from 0
    // to 100.
    if (s.kind == Slider) c.maximum = s.id == 1060 ? 3 : 100;
    // Controls the hardware cannot use are disabled and cleared.
    if (s.id == 1041 && caps.simultaneousTextures < 2) c.enabled = false, config_.sky = 0;
    if (s.id == 1036 && caps.simultaneousTextures < 3) c.enabled = false;
    if ((s.id == 1043 || s.id == 1053) && !ps11) {
      c.enabled = false;
      // The field is cleared before the value is read below, so the disabled box also shows as off
      // and Ok stores 0 again.
      s.field.set(config_, 0);
    }
    // Must follow the hardware checks above, which may have changed the field.
    if (s.hasField) c.value = s.field.get(config_);
    // With 5 entries a saved 7 becomes 4. An empty list is left out, as its last index would be
    // -1. Only the control is corrected here; config_ keeps the saved number until Select stores a
    // new one.
    if (s.kind == List && s.hasField && !c.entries.empty() && c.value >= int(c.entries.size()))
      c.value = int(c.entries.size()) - 1;  // an index beyond the list takes its last entry
    // Reduces fields with more than two states to 0 or 1: an hdr of 2 shows as a ticked box, and
    // Ok works out the 2 again.
    if (s.kind == CheckBox) c.value = c.value != 0;
    controls_.push_back(c);
  }
  // Anisotropy is the one list whose limited index goes back to config_ at once, without waiting
  // for a selection.
  if (Control* a = Find(1034)) config_.anisotropy = a->value;
}

// The pointer leads into controls_ and is valid until the next Open; null for an unknown id.
OptionsDialogModel::Control* OptionsDialogModel::Find(int id) {
  for (Control& c : controls_)
    if (c.id == id) return &c;
  return nullptr;
}

void OptionsDialogModel::Store(const Control& c) {
  const ControlSpec* s = Spec(c.id);
  if (s && s->hasField) s->field.set(config_, c.value);
}

// Lists refuse an index out of range, while sliders pull the value to the nearest end, so 150 on a
// 0 to 100 slider becomes 100. An accepted value reaches config_ immediately. Disabled controls,
// and those of other kinds, are left alone.
void OptionsDialogModel::Select(int id, int value) {
  Control* c = Find(id);
  if (!c || !c->enabled) return;
  if (c->kind == List) {
    if (value < 0 || value >= int(c->entries.size())) return;
  } else if (c->kind == Slider) {
    value = value < c->minimum ? c->minimum : value > c->maximum ? c->maximum : value;
  } else {
    return;
  }
  c->value = value;
  Store(*c);
}

// Changes only the control; config_ learns of it when Ok stores the boxes.
void OptionsDialogModel::Check(int id, bool on) {
  Control* c = Find(id);
  if (c && c->kind == CheckBox && c->enabled) c->value = on;
}

// The boxes are stored first because the fixed values after them must win over what the boxes
// held.
DialogResult OptionsDialogModel::Ok() {
  for (const Control& c : controls_)
    if (c.kind == CheckBox) Store(c);
  // The boxes this dialog has not: their fields read as off.
  config_.displayOption = 0;
  config_.hardwareVertexProcessing = 0;
  config_.grass = 0;
  config_.nPatches = 0;
  config_.selfShade = 0;
  config_.vegetationAnimation = 0;
  config_.occlude = 0;
  // From here on, fields that do have a box are overridden too: color32 and postProcessing end as
  // 1 whatever the box shows.
  config_.color32 = 1;
  config_.postProcessing = 1;
  // Relies on the boxes having just been stored as 0 or 1. With both on, hdr becomes 2; with hdr
  // off it stays 0, whatever hdrQuality says.
  if (config_.hdrQuality && config_.hdr) config_.hdr = 2;
  config_.windowed = config_.windowed ? 1 : 0;
  config_.physics = 1;
  config_.dof = 0;
  return result_ = DialogResult::Ok;
}

// Does not restore config_: lists and sliders changed before this have already been stored there,
// so a caller has to go by the result.
DialogResult OptionsDialogModel::Cancel() { return result_ = DialogResult::Cancel; }

DialogResult OptionsDialogModel::RunBenchmark() {
  // Counted from 1, as Open uses 0 for no benchmark. The list has no field, so it starts at its
  // first entry, giving 1.
  if (Control* list = Find(1077)) benchmark_ = list->value + 1;
  return Ok();
}

// A preset is a header line, a number and a name, followed by six lines of a word and a number for
// the colour components. An unreadable file gives an empty list.
std::vector<RadiosityPreset> LoadRadiosityPresets(const char* file) {
  std::vector<RadiosityPreset> presets;
  // A regular file of bounded size only (never waited on); read as lines of
  // at most 1023 characters, a longer one going on as the next.
  std::vector<uint8_t> bytes;
  if (!le::read_file(file, bytes, 1u << 20)) return presets;
  size_t at = 0;
  auto nextLine = [&](std::string& text) {
    if (at >= bytes.size()) return false;
    const size_t start = at;
    while (at < bytes.size() && at - start < 1023)
      if (bytes[at++] == '\n') break;
    text.assign(bytes.begin() + long(start), bytes.begin() + long(at));
    text.resize(std::strlen(text.c_str()));  // a line ends at a NUL byte
    return true;
  };
  // Counts the components read for the last preset, 0 to 5 while it is open. Starting at 6 keeps
  // component lines before the first header from reaching presets.back() on an empty vector.
  int colourLine = 6;  // 6: no preset open
  std::string text;
  while (nextLine(text)) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    int number = -1;
    char word[1024];
    // "red 255" matches as a component, but "0 Day" does not, since "Day" is no number, and so is
    // tried as a header below. A header may therefore come before all six components are read.
    // Lines that fit neither form, blank ones included, are skipped and leave the count unchanged.
    if (colourLine == 6 || std::sscanf(text.c_str(), "%1023s %d", word, &number) != 2 || number == -1) {
      number = -1;
      if (std::sscanf(text.c_str(), "%d %1023s", &number, word) == 2 && number != -1) {
        if (int(presets.size()) >= RADIOSITY_PRESET_COUNT) break;  // the table is full
        RadiosityPreset p;
        // Drops the first two characters, a digit and a space: "3 Warm light" gives "Warm light".
        // The scanned word would end at the first space.
        p.name = text.size() > 2 ? text.substr(2) : std::string();
        presets.push_back(p);
        colourLine = 0;
      }
      continue;
    }
    // A colour component: A red, green, blue, then B red, green, blue.
    RadiosityPreset& p = presets.back();
    // Only the low byte counts, so a component cannot spill into its neighbours.
    const uint32_t v = uint32_t(number) & 0xFF;
    // The shifts run 16, 8, 0 and then repeat for the second colour. Components 255, 128, 64 add
    // up to 0xFF8040.
    const int shift = 16 - 8 * (colourLine % 3);
    (colourLine < 3 ? p.colourA : p.colourB) |= v << shift;
    ++colourLine;
  }
  return presets;
}

const RadiosityDialogModel::Control RadiosityDialogModel::kControls[12] = {
    {1039, Edit, "Fov"},
    {1040, Edit, "Dist"},
    {1042, Edit, "Radiosity Pass"},
    {1046, Edit, "Fog start dist"},
    {1045, Edit, "Min AO color"},
    {1041, CheckBox, "Enable Portals"},
    {1043, CheckBox, "Enable Warnings"},
    {1075, CheckBox, "мягкие тени"},
    {1044, CheckBox, "Build ambient occlusion lightmap"},
    {1068, List, "Lighting preset"},
    {1077, List, "Antialiasing"},
    {1078, List, "Качество лайтмапов"},
};

// Null for an unknown id. The drawing code uses the result untested, so the ids it asks for must
// stay in the table.
const RadiosityDialogModel::Control* RadiosityDialogModel::Find(int id) {
  for (const Control& c : kControls)
    if (c.id == id) return &c;
  return nullptr;
}

// Resets the global settings before loading, so that nothing from an earlier session shows
// through. This changes g_MapBuildSettings even if the dialog is cancelled afterwards.
void RadiosityDialogModel::Open() {
  g_MapBuildSettings = MapBuildSettings{};
  LoadMapBuildSettingsLogged();
  settings_ = g_MapBuildSettings;
  presets_ = LoadRadiosityPresets();
  result_ = DialogResult::Open;
}

namespace {

// Text to integer as an edit box reads it: leading digits, 0 without any,
// held to the 32-bit range.
int32_t TextToInt(const char* text) {
  // Numbers too long even for 64 bits are held at the limit by strtoll and then cut to 32:
  // "3000000000" gives 2147483647. The template argument is spelled out because the limits and v
  // have different types.
  const long long v = std::strtoll(text, nullptr, 10);
  return int32_t(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v)));
}

}  // namespace

std::string RadiosityDialogModel::EditText(int id) const {
  switch (id) {
    // Shown without the fraction, so 72.9 reads as "72"; the setting itself keeps it until the
    // text is edited.
    case 1039: return std::to_string(int32_t(settings_.fov));
    case 1040: return std::to_string(int32_t(settings_.dist));
    case 1042: return std::to_string(settings_.radiosityPasses);
    case 1045: return std::to_string(settings_.minAoColour);
    case 1046: return std::to_string(settings_.fogStart);
  }
  return std::string();
}

// Runs at every change of the text, so half-typed input is stored as well and an emptied box gives
// 0. Nothing outside settings_ changes before Ok.
void RadiosityDialogModel::SetText(int id, const char* text) {
  if (!text) return;
  switch (id) {
    case 1039: settings_.fov = float(std::atof(text)); break;
    case 1040: settings_.dist = float(std::atof(text)); break;
    case 1042: settings_.radiosityPasses = TextToInt(text); break;
    case 1045: settings_.minAoColour = TextToInt(text); break;
    case 1046: settings_.fogStart = TextToInt(text); break;
  }
}

bool RadiosityDialogModel::Checked(int id) const {
  switch (id) {
    case 1041: return settings_.portals != 0;
    case 1043: return settings_.warnings != 0;
    case 1075: return settings_.softShadows != 0;
    case 1044: return settings_.ambientOcclusion != 0;
  }
  return false;
}

void RadiosityDialogModel::Check(int id, bool on) {
  switch (id) {
    case 1041: settings_.portals = on; break;
    case 1043: settings_.warnings = on; break;
    case 1075: settings_.softShadows = on; break;
    case 1044: settings_.ambientOcclusion = on; break;
  }
}

std::vector<std::string> RadiosityDialogModel::Entries(int id) const {
  switch (id) {
    case 1068: {
      std::vector<std::string> names;
      // The index stored for this list is the preset's position in the file; the number in its
      // header line is not kept.
      for (const RadiosityPreset& p : presets_) names.push_back(p.name);
      return names;
    }
    case 1077: return {"None", "2x2", "3x3", "4x4"};
    case 1078: return {"Нормальное", "Высокое", "Низкое"};
  }
  return {};
}

int RadiosityDialogModel::Selection(int id) const {
  int value = -1;
  if (id == 1068) value = settings_.ambientPreset;
  if (id == 1077) value = settings_.antialiasing;
  if (id == 1078) value = settings_.lightmapQuality;
  // A saved index the list has not shows no selection (and is kept).
  return value >= 0 && value < int(Entries(id).size()) ? value : -1;
}

void RadiosityDialogModel::Select(int id, int index) {
  // Checking first also keeps the casts below exact, since those two lists have at most four
  // entries.
  if (index < 0 || index >= int(Entries(id).size())) return;
  if (id == 1068) settings_.ambientPreset = index;
  if (id == 1077) settings_.antialiasing = uint8_t(index);
  if (id == 1078) settings_.lightmapQuality = uint8_t(index);
}

DialogResult RadiosityDialogModel::Ok() {
  g_MapBuildSettings = settings_;
  const int preset = settings_.ambientPreset;
  // Cleared first, so a selection without a matching preset yields 0 for both colours.
  colourA_ = colourB_ = 0;
  if (preset >= 0 && preset < int(presets_.size())) {
    colourA_ = presets_[size_t(preset)].colourA;
    colourB_ = presets_[size_t(preset)].colourB;
  }
  RadiosityColourA = colourA_;
  RadiosityColourB = colourB_;
  // Called while g_MapBuildSettings still holds the choices as made; the changes for ambient
  // occlusion come only afterwards.
  SaveMapBuildConfig();
  // Ambient occlusion replaces the chosen soft shadows and pass count with 0 and 1.
  if (g_MapBuildSettings.ambientOcclusion) {
    g_MapBuildSettings.softShadows = 0;
    g_MapBuildSettings.radiosityPasses = 1;
  }
  // Copied back so that the model reports the settings actually in force.
  settings_ = g_MapBuildSettings;
  return result_ = DialogResult::Ok;
}

// Order shared with the formats array in Ok: a new entry needs its format at the same index there.
const char* const TextureConverterDialogModel::kEntries[5] = {"DXT1", "DXT3", "DXT5", "32 bit", "16 bit"};

D3DFORMAT TextureConverterDialogModel::Ok() {
  static const D3DFORMAT formats[5] = {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
  result_ = DialogResult::Ok;
  // The selection must lie between 0 and 4. Index 3, "32 bit", gives D3DFMT_A8R8G8B8, which goes
  // both to the global and to the caller.
  TextureConverterFormat = formats[selection_];
  return formats[selection_];
}

// Uses a temporary model just for its loading: Open fills g_MapBuildSettings, and the matching
// preset supplies the colours. Nothing is saved, and without a matching preset the colours keep
// their present values.
void TakeSavedRadiositySettings() {
  RadiosityDialogModel model;
  model.Open();
  const auto& presets = model.presets();
  const int preset = model.settings().ambientPreset;
  if (preset >= 0 && preset < int(presets.size())) {
    RadiosityColourA = presets[size_t(preset)].colourA;
    RadiosityColourB = presets[size_t(preset)].colourB;
  }
}
