/*
 * Covers the text configuration code: INI files loaded into sections of keys and values, XML files
 * loaded as ConfigNode trees, and the CVar and conversion helpers that turn text into numbers and
 * flags. The file tests create a TestDir first, write small files into it and load them by
 * relative names, some in another case or with backslashes. Values and TreeText flatten a result
 * so that one comparison checks it whole. LoadXmlConfig gives its tree to the caller, so the tests
 * delete the root or hold it in a unique_ptr.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Boxes/ConfigUtils.h"
#include "Misc/CVar.h"
#include "Misc/ConfigNode.h"
#include "Misc/Conversions.h"
#include "file_system/file_system.h"
#include "tests/TestDir.h"

namespace {

// ---------------------------------------------------------------- INI files

std::vector<std::string> Values(const IniSectionMap& ini, const std::string& section, const std::string& key) {
  // A missing section and a missing key both give an empty list. Uses find, since operator[] would
  // add the section it looks for. Equal keys come out in the container's order, which the tests
  // expect to be the order in the file.
  std::vector<std::string> out;
  auto s = ini.find(section);
  if (s == ini.end()) return out;
  auto range = s->second.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

TEST(IniReader, SectionsKeysSeparatorsAndComments) {
  TestDir dir;
  // Mixes CRLF and LF line ends, reopens section `a`, uses all three separators and ends without a
  // line break.
  TestDir::Write("Tools/Mapping.txt",
                 "top = 0\r\n"
                 "# comment\r\n"
                 "@ also a comment\r\n"
                 "\r\n"
                 "[a]\r\n"
                 "k=1\r\n"
                 "[b]\n"
                 "k: 2\n"
                 "[a]\n"
                 "k\t\t3\n"
                 "key==value\n"
                 "empty=\n"
                 "[unclosed\n"
                 "no separator here\n"
                 "  #indented = yes\n"
                 "  spaced key  =   spaced value  \n"
                 "last=no line end");
  IniSectionMap ini;
  // A section from before the load; it would turn up in the set below if LoadIni only added to the
  // map.
  ini["stale"];
  EXPECT_TRUE(ConfigUtils::LoadIni(ini, "tools\\mapping.txt", "\t:=", true));
  std::set<std::string> sections;
  for (const auto& s : ini) sections.insert(s.first);
  // The empty name holds the lines ahead of the first header. "[unclosed" opens no section, so the
  // lines after it still belong to `a`.
  EXPECT_EQ(sections, (std::set<std::string>{"", "a", "b"}));
  EXPECT_EQ(Values(ini, "", "top"), (std::vector<std::string>{"0"}));
  // Only "top" was stored: lines beginning with # or @ and the blank line add nothing.
  EXPECT_EQ(ini[""].size(), 1u);
  // The second [a] continues the first one, so both values are kept, in file order.
  EXPECT_EQ(Values(ini, "a", "k"), (std::vector<std::string>{"1", "3"}));
  ASSERT_NE(ConfigUtils::FindValue(ini, "a", "k"), nullptr);
  // With duplicate keys the first value wins.
  EXPECT_EQ(*ConfigUtils::FindValue(ini, "a", "k"), "1");
  EXPECT_EQ(Values(ini, "b", "k"), (std::vector<std::string>{"2"}));
  // A run of separators counts as one: "key==value" gives "value" and not "=value", just as the
  // two tabs in "k\t\t3" give "3".
  EXPECT_EQ(Values(ini, "a", "key"), (std::vector<std::string>{"value"}));
  // A key with nothing after its separator is stored with an empty value, which differs from a
  // missing key, where FindValue returns null.
  EXPECT_EQ(Values(ini, "a", "empty"), (std::vector<std::string>{""}));
  // The comment mark counts only in the first column; after leading blanks it is part of the key.
  EXPECT_EQ(Values(ini, "a", "#indented"), (std::vector<std::string>{"yes"}));
  EXPECT_EQ(Values(ini, "a", "spaced key"), (std::vector<std::string>{"spaced value"}));
  EXPECT_EQ(Values(ini, "a", "last"), (std::vector<std::string>{"no line end"}));
  EXPECT_EQ(ConfigUtils::FindValue(ini, "a", "missing"), nullptr);
  EXPECT_EQ(ConfigUtils::FindValue(ini, "c", "k"), nullptr);

  // Without trimming the blanks stay.
  EXPECT_TRUE(ConfigUtils::LoadIni(ini, "tools/mapping.txt", "=", false));
  // The separator set is now "=" alone, and the blanks on both sides of it belong to the key and
  // the value.
  EXPECT_EQ(Values(ini, "a", "  spaced key  "), (std::vector<std::string>{"   spaced value  "}));

  ConfigUtils::ClearIni(ini);
  EXPECT_TRUE(ini.empty());
}

TEST(IniReader, CommentsOnlyMissingAndReadOnlyFiles) {
  TestDir dir;
  TestDir::Write("comments.txt", "# one\n@ two\n\n");
  IniSectionMap ini;
  ConfigUtils::LoadIni(ini, "comments.txt");
  // The nameless section exists even when the file holds no entries, so a caller sees one empty
  // section and not an empty map.
  ASSERT_EQ(ini.size(), 1u);
  EXPECT_TRUE(ini[""].empty());

  // A failed load returns false and also leaves just the nameless section.
  EXPECT_FALSE(ConfigUtils::LoadIni(ini, "missing.txt"));
  ASSERT_EQ(ini.size(), 1u);
  EXPECT_TRUE(ini.count(""));

  // Data files installed read-only still read.
  TestDir::Write("readonly.txt", "[s]\nk = v\n");
  ::chmod("readonly.txt", 0444);
  EXPECT_TRUE(ConfigUtils::LoadIni(ini, "readonly.txt"));
  EXPECT_EQ(Values(ini, "s", "k"), (std::vector<std::string>{"v"}));
}

TEST(IniReader, TrimListsAndVectors) {
  std::string s = " \t a b \r ";
  // The two flags select the front and the back. Tabs and carriage returns count as blanks, while
  // the blank inside "a b" stays.
  ConfigUtils::Trim(s, true, false);
  EXPECT_EQ(s, "a b \r ");
  ConfigUtils::Trim(s, false, true);
  EXPECT_EQ(s, "a b");
  s = " \t\r ";
  ConfigUtils::Trim(s);
  EXPECT_EQ(s, "");

  std::vector<std::string> list{"old"};
  // The pieces are trimmed, the empty one between the two semicolons is dropped, and the old
  // content of the list is replaced.
  ConfigUtils::SplitList("key", "a; b;;c ", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));
  // An empty key empties the list even though the text has items.
  ConfigUtils::SplitList("", "a;b", list);
  EXPECT_TRUE(list.empty());
  ConfigUtils::SplitList("key", "", list);
  EXPECT_TRUE(list.empty());

  // Commas and blanks both separate components and may be mixed in one text.
  D3DXVECTOR4 v4 = ConfigUtils::ParseVec4("1, 2.5,3 4");
  EXPECT_FLOAT_EQ(v4.x, 1);
  EXPECT_FLOAT_EQ(v4.y, 2.5f);
  EXPECT_FLOAT_EQ(v4.z, 3);
  EXPECT_FLOAT_EQ(v4.w, 4);
  // Two numbers where three are needed give the zero vector, not a partly filled one.
  Vec3 v3 = ConfigUtils::ParseVec3("1 2");
  EXPECT_EQ(v3.x, 0);
  EXPECT_EQ(v3.y, 0);
  EXPECT_EQ(v3.z, 0);
  // The double comma does not count as an empty component, so there are three pieces: -1, x and
  // .5. The x keeps its place and becomes 0.
  v3 = ConfigUtils::ParseVec3(" -1 , x ,, .5 ");
  EXPECT_FLOAT_EQ(v3.x, -1);
  EXPECT_FLOAT_EQ(v3.y, 0);  // not a number
  EXPECT_FLOAT_EQ(v3.z, 0.5f);
  D3DXVECTOR2 v2 = ConfigUtils::ParseVec2("3,4");
  EXPECT_FLOAT_EQ(v2.x, 3);
  EXPECT_FLOAT_EQ(v2.y, 4);
  // Too many components are refused in the same way as too few.
  v2 = ConfigUtils::ParseVec2("3,4,5");
  EXPECT_EQ(v2.x, 0);
  EXPECT_EQ(v2.y, 0);
}

TEST(IniReader, ListDirectory) {
  TestDir dir;
  TestDir::Write("emitters/one.txt", "1");
  TestDir::Write("emitters/two.txt", "2");
  TestDir::Write("emitters/sub/three.txt", "3");
  // Both lists start with an entry that the call has to remove.
  std::vector<std::string> paths{"old"}, names{"old"};
  // The folder is found in spite of the capital letter. The count covers its files only; the
  // subfolder and the file in it are left out.
  ASSERT_EQ(ConfigUtils::ListDirectory("Emitters", paths, names), 2);
  // Compared as sets, so the test does not depend on the order in which the folder is listed.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"one.txt", "two.txt"}));
  // The paths are full: the folder made absolute against the current folder.
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
            (std::set<std::string>{here + "/emitters/one.txt", here + "/emitters/two.txt"}));
  // A folder that is missing gives 0 and empties both lists, so no names from the earlier call
  // remain.
  EXPECT_EQ(ConfigUtils::ListDirectory("missing", paths, names), 0);
  EXPECT_TRUE(paths.empty() && names.empty());
  // A path that names a file and not a folder gives 0 too.
  EXPECT_EQ(ConfigUtils::ListDirectory("emitters/one.txt", paths, names), 0);
}

// A folder's listing in full paths, each read back through the checked reader
// (as the rigid emitters and the vehicle presets read theirs); the reader
// takes a path inside the game folder however it is written, and still
// refuses one that leaves it, a link leading out named whole among them.
TEST(IniReader, ListingInFullPathsReadsBackThroughTheCheckedReader) {
  TestDir dir;
  TestDir::Write("scripts/vehicles/buggy.ini", "[Body]\nmass=900\n");
  TestDir::Write("scripts/vehicles/tank.ini", "[Body]\nmass=30000\n");
  const std::filesystem::path here = std::filesystem::current_path();
  std::vector<std::string> paths, names;
  ASSERT_EQ(ConfigUtils::ListDirectory("./scripts/../scripts/vehicles/", paths, names), 2);
  for (size_t i = 0; i < paths.size(); ++i) {
    // The folder as given, made absolute ("." and ".." stay in it).
    EXPECT_EQ(paths[i], here.string() + "/./scripts/../scripts/vehicles/" + names[i]);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ResReadFile(paths[i].c_str(), bytes)) << paths[i];
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), TestDir::Read("scripts/vehicles/" + names[i]));
    IniSectionMap ini;
    EXPECT_TRUE(ConfigUtils::LoadIni(ini, paths[i], "\t:=", true)) << paths[i];
    const std::string* mass = ConfigUtils::FindValue(ini, "Body", "mass");
    ASSERT_NE(mass, nullptr) << paths[i];
    // The listing order is not fixed, so the expected mass is chosen by file name.
    EXPECT_EQ(*mass, names[i] == "buggy.ini" ? "900" : "30000");
  }
  // Outside the game folder: a file beside it, and a link inside leading to it.
  const std::filesystem::path outside = here.parent_path() / (here.filename().string() + "_outside.ini");
  { std::ofstream(outside) << "[Body]\nmass=1\n"; }
  // The target is an absolute path outside the game folder, while the link itself lies inside. A
  // check of the path's text alone would accept it.
  std::filesystem::create_symlink(outside, "scripts/vehicles/away.ini");
  // The folder's own name makes it possible to build a path that climbs out with ".." and comes
  // straight back in, which must still be read.
  const std::string game = here.filename().string();
  struct Case {
    std::string path;
    bool read;
  } cases[] = {
      {"scripts/vehicles/buggy.ini", true},
      {"./scripts/./vehicles/../vehicles/buggy.ini", true},
      {"../" + game + "/scripts/vehicles/buggy.ini", true},
      {here.string() + "/scripts/../scripts/vehicles/tank.ini", true},
      {outside.string(), false},
      {"../" + outside.filename().string(), false},
      {here.string() + "/../" + outside.filename().string(), false},
      {"scripts/../../" + outside.filename().string(), false},
      {here.string() + "/scripts/vehicles/away.ini", false},
      {"scripts/vehicles/away.ini", false},
  };
  // ResReadFile and ResFOpen must agree on each path, so a caller gets the same answer whichever
  // one it uses.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ResReadFile(c.path.c_str(), bytes), c.read) << c.path;
    FILE* f = ResFOpen(c.path.c_str(), "rb");
    EXPECT_EQ(f != nullptr, c.read) << c.path;
    if (f) fclose(f);
  }
  // The file lies beside the test folder and not in it, so it is removed here by name.
  std::filesystem::remove(outside);
}

// ---------------------------------------------------------------- XML tree

TEST(XmlConfig, TreeFromFile) {
  TestDir dir;
  // The document has comments at two levels, loose text, an escaped value, two names that differ
  // only in case, two bytes above 127 and a second top-level element.
  TestDir::Write("entities/Soldier.xml",
                 "<?xml version=\"1.0\"?>\n"
                 "<!-- top comment -->\n"
                 "<a name=\"root\">\n"
                 "  <!-- first content is a comment -->\n"
                 "  <item value=\"x &lt;y&gt;\"/>\n"
                 "  text is skipped\n"
                 "  <b><c k=\"1\" k2=\"\xc0\xe1\"/></b>\n"
                 "  <Item/>\n"
                 "</a>\n"
                 "<second z=\"2\"/>\n");
  ConfigNode* root = LoadXmlConfig("Entities\\soldier.xml");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "a");
  EXPECT_EQ(root->parent, nullptr);
  ASSERT_EQ(root->attributes.size(), 1u);
  EXPECT_EQ(root->GetAttribute("name")->value, "root");
  // A further top-level element becomes a child of the root.
  ASSERT_EQ(root->children.size(), 4u);
  // The four children are item, b, Item and second, in document order; the comment and the loose
  // text make no nodes.
  EXPECT_EQ(root->GetChildAt(0)->name, "item");
  EXPECT_EQ(root->GetChildAt(3)->name, "second");
  // An index below zero or equal to the count gives null, so a loop may run until null.
  EXPECT_EQ(root->GetChildAt(-1), nullptr);
  EXPECT_EQ(root->GetChildAt(4), nullptr);

  ConfigNode* item = root->GetChild("item");
  ASSERT_NE(item, nullptr);
  // The entities &lt; and &gt; are decoded on loading, so callers see the plain characters.
  EXPECT_EQ(item->GetAttribute("value")->value, "x <y>");
  EXPECT_TRUE(item->children.empty());
  EXPECT_EQ(root->GetChild("Item"), root->GetChildAt(2));  // case-sensitive
  EXPECT_NE(root->GetChild("Item"), item);
  EXPECT_TRUE(root->GetChild("Item")->attributes.empty());
  EXPECT_EQ(root->GetChild(nullptr), nullptr);

  // The path starts below the root and goes one child name per slash; the root's own name "a" is
  // not part of it.
  ConfigNode* c = root->GetChildByPath("b/c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->parent, root->GetChild("b"));
  EXPECT_EQ(c->GetAttributeAt(1)->name, "k2");
  EXPECT_EQ(c->GetAttributeAt(1)->value, "\xc0\xe1");  // 8-bit text unchanged
  EXPECT_EQ(c->GetAttributeAt(2), nullptr);
  EXPECT_EQ(c->GetAttributeAt(-1), nullptr);
  EXPECT_EQ(c->GetAttribute("missing"), nullptr);
  EXPECT_EQ(root->GetChildByPath(""), nullptr);
  // The trailing slash asks for one more child with an empty name, which does not exist, so the
  // result is null and not `b`.
  EXPECT_EQ(root->GetChildByPath("b/"), nullptr);
  EXPECT_EQ(root->GetChildByPath("b/x"), nullptr);
  EXPECT_EQ(root->GetChildByPath(nullptr), nullptr);

  std::string path = "old";
  // GetPath replaces the old text and leaves out the root's name, so its result can be handed back
  // to GetChildByPath on the root.
  c->GetPath(path);
  EXPECT_EQ(path, "b/c");
  EXPECT_EQ(root->GetChildByPath(path.c_str()), c);
  // The root's path is empty, and GetChildByPath("") gives null, so the round trip works only for
  // nodes below the root.
  root->GetPath(path);
  EXPECT_EQ(path, "");

  ConfigNode* copy = ConfigNode::Clone(root->GetChild("b"));
  delete root;  // the copy shares nothing with the tree
  ASSERT_NE(copy, nullptr);
  // The clone is a root of its own although its source had a parent, and the parent pointers below
  // it lead to the copy.
  EXPECT_EQ(copy->parent, nullptr);
  ASSERT_EQ(copy->children.size(), 1u);
  EXPECT_EQ(copy->children[0]->parent, copy);
  EXPECT_EQ(copy->children[0]->GetAttribute("k")->value, "1");
  delete copy;
  EXPECT_EQ(ConfigNode::Clone(nullptr), nullptr);
}

TEST(XmlConfig, MissingMalformedOrEmptyDocuments) {
  TestDir dir;
  // The end tag of `a` arrives while `b` is still open, so the document is malformed and no
  // partial tree is returned.
  TestDir::Write("bad.xml", "<a><b></a>");
  // Holds a declaration and a comment but no element, so there is nothing to serve as root.
  TestDir::Write("empty.xml", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n");
  EXPECT_EQ(LoadXmlConfig("missing.xml"), nullptr);
  EXPECT_EQ(LoadXmlConfig("bad.xml"), nullptr);
  EXPECT_EQ(LoadXmlConfig("empty.xml", 0), nullptr);
  EXPECT_EQ(LoadXmlConfig(nullptr), nullptr);
}

// A tree as text: names, attributes and children in order, and whether every
// child points back at its parent.
std::string TreeText(const ConfigNode* n) {
  // Works depth first: a node `b` with x=z and no children becomes "b(x=z;)", and its parent's
  // text encloses it. A child whose parent pointer is wrong gets "!" in front, which breaks the
  // comparison.
  std::string out = n->name + "(";
  for (const ConfigAttribute* a : n->attributes) out += a->name + "=" + a->value + ";";
  for (const ConfigNode* c : n->children) out += (c->parent == n ? "" : "!") + TreeText(c);
  return out + ")";
}

// A file is parsed again whenever its status changed; a settled file that is
// unchanged gives each caller its own tree equal to a fresh parse, a file
// rewritten at the same size (within the file clock's tick or after it) gives
// its new contents, and a removed one none.
TEST(XmlConfig, UnchangedFilesGiveTheSameTreeAndChangedOnesTheirNewOne) {
  TestDir dir;
  // Each call returns a tree that the caller owns, so the pointer is wrapped at once and freed
  // even when an assertion leaves the test early.
  auto load = [](const char* name) { return std::unique_ptr<ConfigNode>(LoadXmlConfig(name)); };
  TestDir::Write("p/one.xml", "<a k=\"1\"><b x=\"y\"/><c><d/></c></a><e/>");
  ASSERT_NE(load("p/one.xml"), nullptr);
  // Has exactly as many bytes as the first version, so the size cannot reveal the change, and the
  // time stamp may be the same too.
  TestDir::Write("p/one.xml", "<a k=\"2\"><b x=\"z\"/><c><d/></c></a><e/>");
  auto young = load("p/one.xml");
  ASSERT_NE(young, nullptr);
  EXPECT_EQ(TreeText(young.get()), "a(k=2;b(x=z;)c(d())e())") << "a file changed within the tick is read again";

  // The wait takes the file past its last change by more than a second. Without it, the loads
  // below would still see a freshly written file and not test the settled case.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the file settles
  auto first = load("p/one.xml");
  ASSERT_NE(first, nullptr);
  const std::string text = TreeText(first.get());
  EXPECT_EQ(text, "a(k=2;b(x=z;)c(d())e())");
  // Changes the caller's own tree; if trees were shared between callers, the loads below would
  // show this text.
  first->children[0]->attributes[0]->value = "changed by its caller";
  first.reset();
  for (int i = 0; i < 2; ++i) {
    // The name is spelled with other capitals and a backslash, and has to lead to the same file
    // and an equal tree.
    auto again = load("P\\One.xml");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parent, nullptr);
    EXPECT_EQ(TreeText(again.get()), text);
  }
  // Rewrites the settled file at the same size, so a tree remembered from the earlier loads must
  // not be returned.
  TestDir::Write("p/one.xml", "<a k=\"3\"><b x=\"w\"/><c><d/></c></a><e/>");
  auto rewritten = load("p/one.xml");
  ASSERT_NE(rewritten, nullptr);
  EXPECT_EQ(TreeText(rewritten.get()), "a(k=3;b(x=w;)c(d())e())");
  std::filesystem::remove("p/one.xml");
  EXPECT_EQ(load("p/one.xml"), nullptr);
}

TEST(XmlConfig, AttributeValuesAsCVars) {
  ConfigAttribute a("v", "1  2.5 abc ");
  // The vector's size on entry does not limit the result: three words give three values, and a
  // text of blanks empties it at the end.
  std::vector<CVar> values(3);
  a.GetValues(values);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].GetInt(), 1);
  EXPECT_FLOAT_EQ(values[0].GetFloat(), 1.0f);
  EXPECT_TRUE(values[0].GetBool());
  // From text, "2.5" is not a whole number, so the integer is 0 and the flag, which follows the
  // integer, is false. SetFloat behaves differently and cuts 2.9 to 2.
  EXPECT_EQ(values[1].GetInt(), 0);
  EXPECT_FLOAT_EQ(values[1].GetFloat(), 2.5f);
  EXPECT_FALSE(values[1].GetBool());
  EXPECT_EQ(values[2].GetString(), "abc");
  EXPECT_EQ(values[2].GetInt(), 0);
  EXPECT_EQ(values[2].GetFloat(), 0.0f);
  EXPECT_FALSE(values[2].GetBool());
  // The values come without a name; the attribute's own name "v" is not passed on.
  EXPECT_EQ(values[2].GetName(), "");
  ConfigAttribute("v", "   ").GetValues(values);
  EXPECT_TRUE(values.empty());
}

// ---------------------------------------------------------------- CVar

TEST(CVarValues, SettersKeepTheFourValuesConsistent) {
  // One setter call, or a short series of them, with the text, integer, float and flag it must
  // leave behind.
  struct Row {
    const char* what;
    std::function<void(CVar&)> set;
    std::string text;
    int32_t i;
    float f;
    bool flag;
  };
  // The flag is true when the integer is not zero, so 0.5 gives 0 and false, while -2.9 is cut
  // toward zero to -2 and gives true. SetFloat writes six decimals. 1e10 does not fit in 32 bits
  // and gives INT32_MIN. SetString keeps its text as given, and "12abc" sets both numbers to 0
  // instead of reading the leading 12.
  const Row rows[] = {
      {"constructed", [](CVar&) {}, "0", 0, 0.0f, false},
      {"SetInt -3", [](CVar& v) { v.SetInt(-3); }, "-3", -3, -3.0f, true},
      {"SetInt 7", [](CVar& v) { v.SetInt(7); }, "7", 7, 7.0f, true},
      {"SetFloat -0.7", [](CVar& v) { v.SetFloat(-0.7f); }, "-0.700000", 0, -0.7f, false},
      {"SetFloat 0.5", [](CVar& v) { v.SetFloat(0.5f); }, "0.500000", 0, 0.5f, false},
      {"SetFloat 2.9", [](CVar& v) { v.SetFloat(2.9f); }, "2.900000", 2, 2.9f, true},
      {"SetFloat -2.9", [](CVar& v) { v.SetFloat(-2.9f); }, "-2.900000", -2, -2.9f, true},
      {"SetFloat 1e10", [](CVar& v) { v.SetFloat(1e10f); }, "10000000000.000000", INT32_MIN, 1e10f, true},
      {"SetString 12", [](CVar& v) { v.SetString("12"); }, "12", 12, 12.0f, true},
      {"SetString 0.5", [](CVar& v) { v.SetString("0.5"); }, "0.5", 0, 0.5f, false},
      {"SetString true", [](CVar& v) { v.SetString("true"); }, "true", 0, 0.0f, false},
      {"SetString 12abc", [](CVar& v) { v.SetString("12abc"); }, "12abc", 0, 0.0f, false},
      // The same float set again after another setter writes its text anew.
      {"SetFloat 0.5 after SetString 0.5", [](CVar& v) { v.SetFloat(0.5f); v.SetString("0.5"); v.SetFloat(0.5f); },
       "0.500000", 0, 0.5f, false},
      {"SetFloat 2 after SetInt 2", [](CVar& v) { v.SetFloat(2.0f); v.SetInt(2); v.SetFloat(2.0f); }, "2.000000", 2,
       2.0f, true},
      {"SetFloat -0 after 0", [](CVar& v) { v.SetFloat(0.0f); v.SetFloat(-0.0f); }, "-0.000000", 0, -0.0f, false},
      {"SetFloat 3 twice after 1", [](CVar& v) { v.SetFloat(1.0f); v.SetFloat(3.0f); v.SetFloat(3.0f); }, "3.000000",
       3, 3.0f, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CVar v;
    // Fills the fields with 99 first, so one that a setter forgets to update shows up.
    v.SetInt(99);
    // The row for a new object needs the default values, so the 99 is replaced again.
    if (std::string(r.what) == "constructed") v = CVar();
    r.set(v);
    EXPECT_EQ(v.GetString(), r.text);
    EXPECT_EQ(v.GetInt(), r.i);
    // This comparison treats -0 and 0 as equal; in the "-0 after 0" row it is the text "-0.000000"
    // that tells them apart.
    EXPECT_FLOAT_EQ(v.GetFloat(), r.f);
    EXPECT_EQ(v.GetBool(), r.flag);
  }
}

TEST(CVarValues, CopyAndSerializationKeepAllFields) {
  CVar v;
  v.SetName("health");
  v.SetFloat(12.75f);
  CVar copy(v);
  EXPECT_EQ(copy.GetName(), "health");
  EXPECT_EQ(copy.GetString(), "12.750000");
  EXPECT_EQ(copy.GetInt(), 12);

  std::ostringstream out;
  {
    // The archive is closed at the end of this scope, before the stream's text is used.
    boost::archive::text_oarchive ar(out);
    ar << v;
  }
  CVar back;
  std::istringstream in(out.str());
  {
    boost::archive::text_iarchive ar(in);
    ar >> back;
  }
  EXPECT_EQ(back.GetName(), "health");
  EXPECT_EQ(back.GetString(), "12.750000");
  EXPECT_EQ(back.GetInt(), 12);
  EXPECT_FLOAT_EQ(back.GetFloat(), 12.75f);
  EXPECT_TRUE(back.GetBool());
  // Field order in the archive: name, text, integer, float, flag.
  const std::string s = out.str();
  const size_t name = s.find("health"), text = s.find("12.750000");
  ASSERT_NE(name, std::string::npos);
  ASSERT_NE(text, std::string::npos);
  EXPECT_LT(name, text);
  // The search begins at the float's text, and the blanks around 12 keep it from matching the
  // start of "12.750000", so it finds the integer field behind the text.
  EXPECT_NE(s.find(" 12 ", text), std::string::npos);
}

// ---------------------------------------------------------------- conversions

TEST(Conversions, NumericGate) {
  // Passing this test does not mean that the text converts: ",5" and "5abc" pass. The texts with
  // an x fail wherever it stands, as in "0x10", "100x" and "x5", and signs or punctuation without
  // a digit fail too.
  const std::pair<const char*, bool> cases[] = {
      {"", false},   {"0x10", false}, {"100x", false}, {"abc", false}, {"-", false}, {" .,-+", false}, {"12", true},
      {"-.5", true}, {" 5", true},    {",5", true},    {"5abc", true}, {"+1", true}, {"x5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNumericString(c.first), c.second) << '"' << c.first << '"';
}

TEST(Conversions, DefaultsAndCasts) {
  // Integers, default 7.
  EXPECT_EQ(ToIntDef("0x10", 7), 7);
  // The whole text has to be the number. A blank before or after it, a fraction or a hex prefix
  // gives the default and not the part that could be read.
  EXPECT_EQ(ToIntDef("12", 7), 12);
  EXPECT_EQ(ToIntDef("12 ", 7), 7);
  EXPECT_EQ(ToIntDef(" 12", 7), 7);
  EXPECT_EQ(ToIntDef("", 7), 7);
  EXPECT_EQ(ToIntDef("-42", 7), -42);
  EXPECT_EQ(ToIntDef("1.5", 7), 7);
  EXPECT_EQ(ToIntDef("99999999999", 7), 7);  // out of range
  // Above the largest signed 32-bit value, 2147483647, but within the unsigned range.
  EXPECT_EQ(ToUIntDef("4000000000", 7u), 4000000000u);
  EXPECT_EQ(ToUIntDef("abc", 7u), 7u);
  // Floats, default 1.
  EXPECT_FLOAT_EQ(ToFloatDef(".5", 1.0f), 0.5f);
  EXPECT_FLOAT_EQ(ToFloatDef("-.5", 1.0f), -0.5f);
  EXPECT_FLOAT_EQ(ToFloatDef("abc", 1.0f), 1.0f);
  // A decimal comma is not accepted, so the result is the default and not 0.
  EXPECT_FLOAT_EQ(ToFloatDef("0,5", 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(ToFloatDef(" 2", 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(ToFloatDef("2.25", 1.0f), 2.25f);
  // Bytes: one character, its code.
  EXPECT_EQ(ToByteDef("7", 9), 55);
  EXPECT_EQ(ToByteDef("77", 9), 9);
  // One character is not enough by itself: "a" gives the default 9 and not its code 97, while the
  // digit "7" gives 55.
  EXPECT_EQ(ToByteDef("a", 9), 9);
  // Booleans.
  EXPECT_TRUE(ToBoolDef("2", true));
  // Only "0" and "1" decide the result here; "2" and "yes" return whatever default was passed.
  EXPECT_FALSE(ToBoolDef("2", false));
  EXPECT_FALSE(ToBoolDef("0", true));
  EXPECT_TRUE(ToBoolDef("1", false));
  EXPECT_TRUE(ToBoolDef("yes", true));
}

}  // namespace
