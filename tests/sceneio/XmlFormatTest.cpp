// The XML stream file: exact text, value texts, escaping and the reader's rules.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "SceneIO/ScnCollection.h"
#include "SceneIO/ScnTextParse.h"
#include "SceneIO/ScnXmlText.h"
#include "tests/TestDir.h"
#include "tests/sceneio/ScnTestUtil.h"

using namespace SCN;

namespace {
// Checks the XML form of a collection from both sides: what the saver writes, and what the loader
// accepts, ignores or refuses. Saver tests go through a file in a TestDir, while most reader tests
// hand a literal text to LoadText(). CapturedMessages collects what the loader reports, so a test
// can require silence or an exact sequence of messages. Bits() compares floats by bit pattern,
// because the text form must bring back the identical value.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Loads from a writable copy of the text; "memory.xml" then serves as the name quoted in messages.
// An empty text is passed as null with size 0, which ends in the failed-to-open message rather
// than a parse error.
ScnPhysicsCollection* LoadText(const std::string& text) {
  std::string copy = text;
  return loadCollection("memory.xml", Xml, copy.empty() ? nullptr : &copy[0], copy.size());
}
}  // namespace

TEST(XmlFormat, SavedTextIsExact) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection(nullptr, "a \"b\"");
  ScnParameterDesc& p = c->mParameters.add();
  p.param = 1;
  p.value = 0.025f;
  c->mParameters.add();  // all defaults: an empty element
  ASSERT_TRUE(saveCollection(c, "scene.xml", Xml, false, false));
  // The collection was created without an id, and saving gave it the file name.
  EXPECT_STREQ(c->mId, "scene.xml");
  releaseCollection(c);
  // With defaults off, a field that equals its default is left out, so the untouched SDK record
  // keeps only its id. Lines end in CR LF and no XML declaration is written. The quote in
  // userProperties appears as %22.
  EXPECT_EQ(TestDir::Read("scene.xml"),
            "  <SCNSTREAM2>\r\n"
            "    <ScnPhysicsCollection id=\"scene.xml\" userProperties=\"a %22b%22\" "
            "sdkVersion=\"272\" scnVersion=\"103\">\r\n"
            "      <NxPhysicsSDKDesc id=\"SDK\"/>\r\n"
            "      <NxParameterDesc param=\"NX_SKIN_WIDTH\" value=\"0.025\"/>\r\n"
            "      <NxParameterDesc/>\r\n"
            "    </ScnPhysicsCollection>\r\n"
            "  </SCNSTREAM2>\r\n");

  ScnPhysicsCollection* back = loadCollection("scene.xml", Xml);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->mUserProperties, "a \"b\"");
  ASSERT_EQ(back->mParameters.size(), 2u);
  EXPECT_EQ(back->mParameters.items[0]->param, 1u);
  EXPECT_EQ(back->mParameters.items[0]->value, 0.025f);
  // This field was not in the file, so the value comes from the record's default.
  EXPECT_EQ(back->mSDK.hwPageSize, 65536u);
  releaseCollection(back);
}

TEST(XmlFormat, DefaultsWrittenAsElementsAndEmptyTextsWhenAsked) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("c", nullptr);
  c->mParameters.add();
  ASSERT_TRUE(saveCollection(c, "full.xml", 7, true, false));  // format 7 is XML
  releaseCollection(c);
  std::string text = TestDir::Read("full.xml");
  EXPECT_NE(text.find("userProperties=\"\""), std::string::npos);
  // With defaults on, the SDK record's fields become child elements, while a parameter's fields
  // stay attributes.
  EXPECT_NE(text.find("      <NxPhysicsSDKDesc id=\"SDK\">\r\n"
                      "        <hwPageSize>65536</hwPageSize>\r\n"
                      "        <hwPageMax>256</hwPageMax>\r\n"
                      "        <hwConvexMax>2048</hwConvexMax>\r\n"
                      "      </NxPhysicsSDKDesc>\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("<NxParameterDesc param=\"NX_PENALTY_FORCE\" value=\"0\"/>"),
            std::string::npos);
  ScnPhysicsCollection* back = loadCollection("full.xml", Xml);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->mUserProperties, nullptr);  // the empty text reads back as null
  releaseCollection(back);
}

TEST(XmlFormat, FloatTextTableRoundTripsBitExactly) {
  // The writer and readFloatToken share the words for the extremes: -FLT_MAX is written as FLT_MIN
  // and read back as -FLT_MAX. Changing a word on one side only would break the round trip.
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {1.5f, "1.5"},       {100.0f, "100"}, {-0.5f, "-0.5"}, {FLT_MAX, "FLT_MAX"},
      {-FLT_MAX, "FLT_MIN"}, {0.25f, "0.25"}, {2.0f, "2"},    {1.0f, "1"},
      {-1.0f, "-1"},       {0.0f, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(floatText(c.value), c.text);
    EXPECT_EQ(Bits(readFloatToken(floatText(c.value).c_str())), Bits(c.value)) << c.text;
  }
  // Values nine decimals cannot hold still come back exactly.
  for (float v : {1e-10f, 0.001234567f, -3.3e-7f, FLT_MIN, 1.17549435e-38f, 123456.789f}) {
    // The C constant FLT_MIN must be written as a number here, since the word FLT_MIN would read
    // back as -FLT_MAX.
    std::string t = floatText(v);
    EXPECT_EQ(Bits(readFloatToken(t.c_str())), Bits(v)) << t;
  }

  // Through a file, as the value of a parameter.
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("floats", nullptr);
  for (const Case& k : cases) c->mParameters.add().value = k.value;
  ASSERT_TRUE(saveCollection(c, "floats.xml", Xml, true, false));
  releaseCollection(c);
  std::string text = TestDir::Read("floats.xml");
  EXPECT_NE(text.find("value=\"FLT_MIN\""), std::string::npos);
  ScnPhysicsCollection* back = loadCollection("floats.xml", Xml);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->mParameters.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < back->mParameters.size(); ++i)
    EXPECT_EQ(Bits(back->mParameters.items[i]->value), Bits(cases[i].value)) << cases[i].text;
  releaseCollection(back);
}

TEST(XmlFormat, EscapingOfTexts) {
  EXPECT_EQ(escapeText("a\"b"), "a%22b");
  EXPECT_EQ(escapeText("tab\there"), "tab%09here");
  // The percent sign is escaped too; otherwise a text that already holds "%22" would come back as
  // a quote.
  EXPECT_EQ(escapeText("100% ~'x'"), "100%25 %7E%27x%27");
  EXPECT_EQ(escapeText("\x7F\xC3\xA9"), "%7F%C3%A9");
  EXPECT_EQ(escapeText("<a&b>"), "%3Ca%26b%3E");
  EXPECT_EQ(escapeText(nullptr), "");
  // A percent sign without two hex digits after it is kept as it stands, so "%2z" and the cut-off
  // "%4" pass through unchanged.
  EXPECT_EQ(unescapeText("a%22b%2z%4"), "a\"b%2z%4");
  EXPECT_EQ(unescapeText("%c3%A9"), "\xC3\xA9");
  std::string all;
  // Starts at 1 because a zero byte would end the C string passed to escapeText.
  for (int c = 1; c < 256; ++c) all += char(c);
  EXPECT_EQ(unescapeText(escapeText(all.c_str()).c_str()), all);
}

TEST(XmlFormat, ReaderRules) {
  struct Case {
    const char* what;
    const char* text;
    // Null means the loaded collection must have no id at all.
    const char* id;
    // 256 is the default, so a case expecting it although its text says 7 shows that the
    // sub-record was passed over.
    uint32_t pageMax;
    // In the case of the parameter elsewhere the count is 0 even though the collection holds one
    // of its own: with another parameter standing before the collection, the inner one is not read
    // either.
    size_t parameters;
  } cases[] = {
      {"id as an element",
       "<SCNSTREAM2><ScnPhysicsCollection><ID>abc</ID></ScnPhysicsCollection></SCNSTREAM2>", "abc",
       256, 0},
      {"two collections: the first is read",
       "<SCNSTREAM2><ScnPhysicsCollection id=\"one\"/><ScnPhysicsCollection "
       "id=\"two\"/></SCNSTREAM2>",
       "one", 256, 0},
      {"sub-record named by a matching id, fields in any order and form",
       "<SCNSTREAM2><ScnPhysicsCollection id=\"x\"><NxPhysicsSDKDesc id=\"mSDK\" "
       "hwPageMax=\"7\"/><NxParameterDesc value=\"2\" param=\"nx_skin_width\"/>"
       "</ScnPhysicsCollection></SCNSTREAM2>",
       "x", 7, 1},
      {"sub-record with another id is not taken",
       "<SCNSTREAM2><ScnPhysicsCollection id=\"x\"><NxPhysicsSDKDesc id=\"other\" "
       "hwPageMax=\"7\"/></ScnPhysicsCollection></SCNSTREAM2>",
       "x", 256, 0},
      {"records inside unknown wrappers belong to the enclosing record",
       "<SCNSTREAM2><ScnPhysicsCollection id=\"w\"><wrap><NxParameterDesc/><NxParameterDesc/>"
       "</wrap></ScnPhysicsCollection></SCNSTREAM2>",
       "w", 256, 2},
      {"a parameter elsewhere is not the collection's",
       "<SCNSTREAM2><NxParameterDesc/><ScnPhysicsCollection id=\"p\"><NxParameterDesc/>"
       "</ScnPhysicsCollection></SCNSTREAM2>",
       "p", 256, 0},
      {"no collection: empty", "<SCNSTREAM2/>", nullptr, 256, 0},
      {"an attribute wins over a child of its name",
       "<SCNSTREAM2><ScnPhysicsCollection id=\"attr\"><id>child</id></ScnPhysicsCollection></SCNSTREAM2>",
       "attr", 256, 0},
      {"attribute names match exactly", "<SCNSTREAM2><ScnPhysicsCollection ID=\"upper\"/></SCNSTREAM2>", nullptr,
       256, 0},
      {"a child without text gives way to the next of its name",
       "<SCNSTREAM2><ScnPhysicsCollection><id><x/></id><iD>second</iD><id>third</id></ScnPhysicsCollection>"
       "</SCNSTREAM2>",
       "second", 256, 0},
  };
  for (const Case& c : cases) {
    CapturedMessages messages;
    ScnPhysicsCollection* col = LoadText(c.text);
    ASSERT_NE(col, nullptr) << c.what;
    if (c.id) EXPECT_STREQ(col->mId, c.id) << c.what;
    else EXPECT_EQ(col->mId, nullptr) << c.what;
    EXPECT_EQ(col->mSDK.hwPageMax, c.pageMax) << c.what;
    EXPECT_EQ(col->mParameters.size(), c.parameters) << c.what;
    // Every one of these oddities is accepted silently, including a missing collection, which
    // loads as an empty one.
    EXPECT_TRUE(messages.messages.empty()) << c.what;
    releaseCollection(col);
  }
}

TEST(XmlFormat, BadFilesFailWithTheirMessages) {
  std::string deep;
  // None of these elements is closed, so the text is malformed as well as deep; the expected
  // message is the one about depth.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> messages;  // leading parts of each message, in order
  } cases[] = {
      {"malformed",
       "<SCNSTREAM2><ScnPhysicsCollection></SCNSTREAM2>",
       {"Error\tparsing\tfile 'memory.xml'\tas XML", "XML\tparse\terror(", "XML\terror\tdescription: \""}},
      {"empty", "", {"Failed to open physics data file 'memory.xml' for read access"}},
      {"no stream element",
       "<root><child/></root>",
       {"Valid XML file but does not appear to contain any SCNSTREAM data."}},
      {"old stream element",
       "<SCNSTREAM><x/></SCNSTREAM>",
       {"This old version of ScnStream is no longer supported.\r\n",
        "Valid XML file but does not appear to contain any SCNSTREAM data."}},
      {"deep nesting", deep, {"Error\tparsing\tfile 'memory.xml'\tas XML", "XML elements nested deeper"}},
  };
  for (const Case& c : cases) {
    CapturedMessages messages;
    EXPECT_EQ(LoadText(c.text), nullptr) << c.what;
    // The exact number is required, so an extra message fails the case; stopping here also keeps
    // the indexing below in range.
    ASSERT_EQ(messages.messages.size(), c.messages.size()) << c.what;
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    for (size_t i = 0; i < c.messages.size(); ++i)
      EXPECT_EQ(messages.messages[i].second.rfind(c.messages[i], 0), 0u)
          << c.what << ": " << messages.messages[i].second;
  }
}

TEST(XmlFormat, ParseErrorNamesRowAndColumn) {
  CapturedMessages messages;
  // The wrong closing tag stands on the second line, and rows count from 1.
  EXPECT_EQ(LoadText("<SCNSTREAM2>\n  <a></b>\n</SCNSTREAM2>"), nullptr);
  ASSERT_EQ(messages.messages.size(), 3u);
  EXPECT_NE(messages.messages[1].second.find("on Row:\t2 Column: "), std::string::npos)
      << messages.messages[1].second;
}

// The depth check before parsing must see every element the parser sees: neither a
// declaration inside an element nor a multi-byte character swallowing a quote may
// hide nesting from it.
TEST(XmlFormat, CraftedNestingIsRefusedWithoutCrashing) {
  std::string declarations = "<SCNSTREAM2>";
  // Each round opens one element and hides a closing tag inside the quoted version value. A scan
  // that took it for a real one would count a depth that never grows, while 300000 elements are
  // open.
  for (int i = 0; i < 300000; ++i) declarations += "<a><?xml version=\"></a>\"?>";
  std::string wideQuotes = "\xEF\xBB\xBF<?xml version=\"1.0\"?><SCNSTREAM2>";
  // 0xC3 starts a two-byte character in UTF-8. A parser that joins it with the quote after it
  // reads the value on to the next quote, swallowing the closing tag and leaving the element open;
  // a scan byte by byte sees the element closed.
  for (int i = 0; i < 300000; ++i) wideQuotes += "<a b=\"\xC3\"></a>\">";
  // The last case ends on such a lead byte, with no second byte behind it to read.
  const char* cases[] = {declarations.c_str(), wideQuotes.c_str(),
                         "\xEF\xBB\xBF<SCNSTREAM2>\xC3"};
  for (const char* text : cases) {
    CapturedMessages messages;
    // Only the first 60 characters go into the failure message, as two of the texts run to
    // megabytes.
    EXPECT_EQ(LoadText(text), nullptr) << std::string(text).substr(0, 60);
    EXPECT_FALSE(messages.errors().empty());
  }
}

TEST(XmlFormat, DeclarationAndByteOrderMarkAreAccepted) {
  const char* body =
      "<SCNSTREAM2><ScnPhysicsCollection id=\"x\" userProperties=\"caf%C3%A9\">"
      "<NxParameterDesc param=\"NX_SKIN_WIDTH\" value=\"0.5\"/>"
      "</ScnPhysicsCollection></SCNSTREAM2>";
  // The prefixes are nothing, a declaration, a byte order mark with an upper-case, single-quoted
  // declaration, and the mark alone.
  for (std::string prefix : {"", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
                             "\xEF\xBB\xBF<?XML version='1.0'?>\n", "\xEF\xBB\xBF"}) {
    CapturedMessages messages;
    ScnPhysicsCollection* c = LoadText(prefix + body);
    ASSERT_NE(c, nullptr) << prefix;
    // The escapes decode to the same two UTF-8 bytes whichever prefix the text has.
    EXPECT_STREQ(c->mUserProperties, "caf\xC3\xA9");
    ASSERT_EQ(c->mParameters.size(), 1u);
    EXPECT_EQ(c->mParameters.items[0]->value, 0.5f);
    releaseCollection(c);
  }
}
