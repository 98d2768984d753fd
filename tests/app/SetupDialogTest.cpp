// The options and map-build dialogs as models: what OK and Cancel leave in the
// configuration, the hardware's offer, the labels, the lighting presets and
// the texture converter's format.
#include <gtest/gtest.h>

#include <string>

#include "Game/Dialogs.h"
#include "Misc/SharedState.h"
#include "tests/TestDir.h"

namespace {

TEST(OptionsDialog, OkUntouchedForcesAndClearsTheFieldsTheDialogHasNot) {
  TestDir dir;
  GameConfigData c;
  c.color32 = 0;
  c.postProcessing = 0;
  c.displayOption = 1;
  c.nPatches = 1;
  c.selfShade = 1;
  c.occlude = 1;
  c.hdr = 1;
  c.hdrQuality = 1;
  c.windowed = 1;
  c.dof = 1;
  c.musicVolume = 70;
  c.resolution = 3;
  OptionsDialogModel m;
  m.Open(c, DialogCaps{});
  EXPECT_EQ(m.Ok(), DialogResult::Ok);
  const GameConfigData& r = m.config();
  EXPECT_EQ(r.color32, 1);
  EXPECT_EQ(r.postProcessing, 1);
  EXPECT_EQ(r.displayOption, 0);
  EXPECT_EQ(r.nPatches, 0);
  EXPECT_EQ(r.selfShade, 0);
  EXPECT_EQ(r.occlude, 0);
  EXPECT_EQ(r.hdr, 2);  // HDR with its high quality
  EXPECT_EQ(r.windowed, 1);
  EXPECT_EQ(r.physics, 1);
  EXPECT_EQ(r.dof, 0);
  // What the dialog shows it keeps.
  EXPECT_EQ(r.musicVolume, 70);
  EXPECT_EQ(r.resolution, 3);
  EXPECT_EQ(m.benchmarkChoice(), 0);
}

TEST(OptionsDialog, EditsGoToTheirFieldsAndCancelQuits) {
  TestDir dir;
  OptionsDialogModel m;
  m.Open(GameConfigData{}, DialogCaps{});
  m.Select(1031, 2);   // 1024x768
  m.Select(1031, 7);   // beyond the list: ignored
  m.Select(1057, 150); // music volume, held to 0..100
  m.Select(1060, 3);   // shading quality
  m.Check(1098, true); // video
  m.Check(1051, true); // sound
  EXPECT_EQ(m.config().resolution, 2);
  EXPECT_EQ(m.config().musicVolume, 100);
  EXPECT_EQ(m.config().shadingQuality, 3);
  EXPECT_EQ(m.config().video, 0);  // check boxes are read on OK
  m.Ok();
  EXPECT_EQ(m.config().video, 1);
  EXPECT_EQ(m.config().soundOn, 1);
  OptionsDialogModel cancel;
  cancel.Open(GameConfigData{}, DialogCaps{});
  EXPECT_EQ(cancel.Cancel(), DialogResult::Cancel);
  // The benchmark button takes the list's choice and confirms.
  OptionsDialogModel bench;
  bench.Open(GameConfigData{}, DialogCaps{});
  bench.Find(1077)->value = 1;
  EXPECT_EQ(bench.RunBenchmark(), DialogResult::Ok);
  EXPECT_EQ(bench.benchmarkChoice(), 2);
  EXPECT_EQ(bench.config().color32, 1);
}

TEST(OptionsDialog, HardwareDecidesListsAndBoxes) {
  TestDir dir;
  struct Case {
    const char* name;
    DialogCaps caps;
    size_t anisotropyEntries, shaderEntries, aaEntries;
    bool bumpEnabled, skyEnabled, postEnabled;
  } cases[] = {
      {"capable", {16, 8, 4, {2, 4, 8}}, 5, 4, 4, true, true, true},
      {"no shaders, two textures", {1, 2, 0, {}}, 1, 0, 1, false, true, false},
      {"one texture, anisotropy 6", {6, 1, 1, {4}}, 3, 1, 2, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameConfigData config;
    config.bump = config.bumpLevel = config.sky = 1;
    config.anisotropy = 8;
    config.pixelShader11 = c.bumpEnabled ? 0 : 1;  // the saved flag says the opposite of the hardware
    OptionsDialogModel m;
    m.Open(config, c.caps);
    EXPECT_EQ(m.Find(1034)->entries.size(), c.anisotropyEntries);
    EXPECT_EQ(m.Find(1068)->entries.size(), c.shaderEntries);
    EXPECT_EQ(m.Find(1044)->entries.size(), c.aaEntries);
    EXPECT_EQ(m.config().anisotropy, int(c.anisotropyEntries) - 1);  // lowered to the last entry
    EXPECT_EQ(m.Find(1043)->enabled, c.bumpEnabled);
    EXPECT_EQ(m.Find(1053)->enabled, c.bumpEnabled);
    EXPECT_EQ(m.config().bump, c.bumpEnabled ? 1 : 0);
    EXPECT_EQ(m.config().pixelShader11, c.bumpEnabled ? 1 : 0) << "pixel shaders 1.1 as the hardware has them";
    EXPECT_EQ(m.Find(1041)->enabled, c.skyEnabled);
    EXPECT_EQ(m.config().sky, c.skyEnabled ? 1 : 0);
    EXPECT_EQ(m.Find(1036)->enabled, c.postEnabled);
  }
}

TEST(OptionsDialog, LabelsComeFromTheTextTableOrKeepTheirOwn) {
  TestDir dir;
  std::string table = "\xFF\xFE";
  for (char ch : std::string("2 Screen size\r\n26 Audio\r\n")) table += ch, table += '\0';
  TestDir::Write("txt/init.txt", table);
  OptionsDialogModel m;
  m.Open(GameConfigData{}, DialogCaps{});
  EXPECT_EQ(m.Find(1082)->text, "Screen size");
  EXPECT_EQ(m.Find(1092)->text, "Audio");
  EXPECT_EQ(m.Find(1085)->text, "Zasieg widzenia");  // no line 19: the dialog's own text
  EXPECT_EQ(m.Find(1)->text, "OK");
}

TEST(RadiosityDialog, PresetsGiveNamesAndColours) {
  TestDir dir;
  std::string file =
      "; lighting presets\r\n"
      "0 Day\r\nR 255\r\nG 128\r\nnot a colour\r\nB 64\r\nR 1\r\nG 2\r\nB 3\r\n"
      "1 Night sky\r\nR 10\r\n"  // colours cut short: the rest stay 0
      "2 Cave\r\nR -1\r\nR 5\r\nG 6\r\nB 7\r\nR 8\r\nG 9\r\nB 10\r\n";
  for (int i = 3; i < 40; ++i) file += std::to_string(i % 10) + " Extra\r\nR 1\r\nG 1\r\nB 1\r\nR 1\r\nG 1\r\nB 1\r\n";
  TestDir::Write("txt/radiosity.txt", file);
  const std::vector<RadiosityPreset> p = LoadRadiosityPresets();
  ASSERT_EQ(p.size(), size_t(RADIOSITY_PRESET_COUNT));  // further presets are not stored
  EXPECT_EQ(p[0].name, "Day");
  EXPECT_EQ(p[0].colourA, 0xFF8040u);
  EXPECT_EQ(p[0].colourB, 0x010203u);
  EXPECT_EQ(p[1].name, "Night sky");
  EXPECT_EQ(p[1].colourA, 0x0A0000u);
  EXPECT_EQ(p[1].colourB, 0u);
  EXPECT_EQ(p[2].name, "Cave");
  EXPECT_EQ(p[2].colourA, 0x050607u);
  EXPECT_EQ(p[2].colourB, 0x08090Au);
  EXPECT_TRUE(LoadRadiosityPresets("txt/none.txt").empty());
}

TEST(RadiosityDialog, OkSavesTheSettingsAndHandsOverThePresetColours) {
  TestDir dir;
  TestDir::Write("saves/.keep", "");  // the game folder has its saves folder
  TestDir::Write("txt/radiosity.txt", "0 A\nR 1\nG 2\nB 3\nR 4\nG 5\nB 6\n1 B\nR 9\nG 9\nB 9\nR 8\nG 8\nB 8\n");
  RadiosityDialogModel m;
  m.Open();
  EXPECT_EQ(m.settings().fov, 120.0f);  // no file: the defaults
  ASSERT_EQ(m.presets().size(), 2u);
  m.settings().ambientPreset = 1;
  m.settings().warnings = 0x01020304;
  m.settings().ambientOcclusion = 1;
  EXPECT_EQ(m.Ok(), DialogResult::Ok);
  EXPECT_EQ(RadiosityColourA, 0x090909u);
  EXPECT_EQ(RadiosityColourB, 0x080808u);
  // Saved before the ambient-occlusion build changes two settings for this run.
  EXPECT_EQ(g_MapBuildSettings.softShadows, 0);
  EXPECT_EQ(g_MapBuildSettings.radiosityPasses, 1);
  const std::string saved = TestDir::Read(kMapBuildConfigFile);
  ASSERT_EQ(saved.size(), size_t(kMapBuildConfigSize));
  EXPECT_EQ(saved.substr(13, 4), std::string("\x04\x03\x02\x01", 4));  // the unaligned int
  RadiosityDialogModel again;
  again.Open();
  EXPECT_EQ(again.settings().ambientPreset, 1);
  EXPECT_EQ(again.settings().softShadows, 1);
  EXPECT_EQ(again.settings().radiosityPasses, 2);
  EXPECT_EQ(again.settings().warnings, 0x01020304);
  // Without a display the saved settings and their preset stand, unsaved.
  RadiosityColourA = RadiosityColourB = 0;
  TakeSavedRadiositySettings();
  EXPECT_EQ(g_MapBuildSettings.ambientPreset, 1);
  EXPECT_EQ(RadiosityColourA, 0x090909u);
}

TEST(RadiosityDialog, EditBoxesReadTheirTextAsTheSettingsTakeIt) {
  TestDir dir;
  RadiosityDialogModel m;
  m.Open();
  struct Case {
    int id;
    const char* text;
    std::string shown;
  } cases[] = {
      {1039, "90.75", "90"},          // the field of view keeps its fraction, shown as an integer
      {1040, "", "0"},
      {1042, "3x", "3"},              // leading digits
      {1045, "-12", "-12"},
      {1046, "99999999999", "2147483647"},  // held to the integer's range
  };
  for (const Case& c : cases) {
    m.SetText(c.id, c.text);
    EXPECT_EQ(m.EditText(c.id), c.shown) << c.id << " " << c.text;
  }
  EXPECT_EQ(m.settings().fov, 90.75f);
  EXPECT_EQ(m.settings().radiosityPasses, 3);
  // A saved list index the list has not shows no selection and is kept.
  m.settings().lightmapQuality = 3;
  EXPECT_EQ(m.Selection(1078), -1);
  m.Select(1078, 7);
  EXPECT_EQ(m.settings().lightmapQuality, 3);
  m.Select(1078, 1);
  EXPECT_EQ(m.Selection(1078), 1);
  EXPECT_EQ(m.Entries(1068).size(), 0u);  // no "txt/radiosity.txt": no presets
  g_MapBuildSettings = MapBuildSettings{};
}

TEST(TextureConverterDialog, ConfirmedAtOnceGivesDxt1) {
  TextureConverterFormat = D3DFMT_DXT5;
  TextureConverterDialogModel m;
  EXPECT_EQ(m.Ok(), D3DFMT_DXT1);
  EXPECT_EQ(TextureConverterFormat, uint32_t(D3DFMT_DXT1));
  const D3DFORMAT want[5] = {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
  for (int i = 0; i < 5; ++i) {
    m.Select(i);
    EXPECT_EQ(m.Ok(), want[i]) << TextureConverterDialogModel::kEntries[i];
  }
  m.Select(9);  // no such entry: the choice stands
  EXPECT_EQ(m.Ok(), D3DFMT_R5G6B5);
}

}  // namespace
