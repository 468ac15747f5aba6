#include "sax_parser.h"
#include "xml_codecs.h"
#include "xml_writer.h"

#include "seams/clock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace xml {
namespace {

// Writes every report as one line.
class Recorder : public ECDocumentHandler {
public:
    int StartDocument() override { return add(L"start"); }
    int EndDocument() override { return add(L"end"); }
    int StartElement(const wchar_t* name, const XMLAttributes& attributes) override
    {
        std::wstring line = std::wstring(L"<") + name;
        for (const auto& a : attributes)
            line += L" " + a.first + L"=" + a.second;
        return add(line);
    }
    int EndElement(const wchar_t* name) override { return add(std::wstring(L"/") + name); }
    int Characters(const wchar_t* text) override { return add(std::wstring(L"text:") + text); }
    int LargeText(ECMemoryFile* stream) override
    {
        std::wstring text;
        stream->ReadText(stream->Size() / 2, text);
        delete stream;
        return add(L"large:" + text);
    }
    int add(const std::wstring& line)
    {
        lines.push_back(line);
        return 0;
    }
    std::vector<std::wstring> lines;
};

int Parse(const std::string& document, ECDocumentHandler& handler, long maxText = -1)
{
    ECMemoryFile memory;
    memory.Write(document.data(), long(document.size()));
    memory.Open(nullptr, L"r");
    ECSAXXMLParser parser;
    parser.SetDocumentHandler(&handler);
    parser.SetMaxTextLength(maxText);
    return parser.ParseStream(&memory);
}

TEST(SaxParser, ReportsWhatItReads)
{
    using L = std::vector<std::wstring>;
    const struct { const char* name; std::string in; int result; L want; } kCases[] = {
        {"byte-order mark refused", "\xEF\xBB\xBF<a/>", -1, {}},
        {"leading blank refused", " <a/>", -1, {}},
        {"one byte refused", "<", -1, {}},
        {"UTF-16 refused", std::string("<\0a\0", 4), -1, {}},
        {"empty element, quoted and bare attributes", "<a x='1' y=2/>", 0, {L"start", L"<a x=1 y=2", L"/a", L"end"}},
        {"hex references decoded", "<a>&#x3C;b&#x3E; &#65;</a>", 0,
         {L"start", L"<a", L"text:<b> &#65;", L"/a", L"end"}},
        {"CDATA, comments and declarations unreported",
         "<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a><!-- c --><![CDATA[x<y]]></a>", 0,
         {L"start", L"<a", L"/a", L"end"}},
        {"entities in attributes", "<f name=\"a&amp;b &lt;c&gt;\"/>", 0, {L"start", L"<f name=a&b <c>", L"/f", L"end"}},
        {"a > inside a quoted value is the value's", "<a t=\"x>y\" u='>'/>", 0,
         {L"start", L"<a t=x>y u=>", L"/a", L"end"}},
        {"closing tag missing", "<l><f/>", -1, {L"start", L"<l", L"<f", L"/f"}},
        {"cut inside a tag", "<l><f/></l", -1, {L"start", L"<l", L"<f", L"/f"}},
        {"no element at all", "<?xml version=\"1.0\"?>\r\n", -1, {L"start"}},
        {"two trailing characters never reported", "<a/>xy", 0, {L"start", L"<a", L"/a", L"end"}},
        {"non-ASCII name", "<f name=\"\xC3\xA9t\xC3\xA9\"/>", 0, {L"start", L"<f name=\u00e9t\u00e9", L"/f", L"end"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        EXPECT_EQ(Parse(c.in, r), c.result);
        EXPECT_EQ(r.lines, c.want);
    }
}

// A byte sequence that is no character, or a zero byte, refuses the whole document: nothing
// of it is reported, so a reader never takes what came before it for all there was.
TEST(SaxParser, AnInvalidSequenceRefusesTheDocument)
{
    for (const std::string& bad :
         {std::string("\xC0\x80"), std::string("\xED\xA0\x80"), std::string("\xF5\x80\x80\x80"),
          std::string("\xF0\x9F\x98"), std::string(1, '\0')}) {
        SCOPED_TRACE(bad);
        std::string doc = "<l><f n=\"1\"/><f n=\"2\"/><f n=\"" + bad + "\"/><f n=\"4\"/></l>";
        Recorder r;
        EXPECT_EQ(Parse(doc, r), XML_REFUSED);
        EXPECT_EQ(r.lines, (std::vector<std::wstring>{L"start"}));
    }
}

TEST(SaxParser, LongTextGoesToLargeText)
{
    Recorder r;
    EXPECT_EQ(Parse("<a>abcdef</a>", r, 3), 0);
    EXPECT_EQ(r.lines[2], L"large:abcdef");
}

TEST(SaxParser, OnlyTheStringFormOfCharactersStopsTheParse)
{
    struct TextOnly : Recorder {
        int Characters(const wchar_t*) override { return 7; }
    } textOnly;
    EXPECT_EQ(Parse("<a>x</a>", textOnly), 0);
    EXPECT_EQ(textOnly.lines.back(), L"end");

    struct StringForm : Recorder {
        using Recorder::Characters;
        int Characters(const std::wstring&) override { return 7; }
    } stringForm;
    EXPECT_EQ(Parse("<a>x</a>", stringForm), 7);
    EXPECT_EQ(stringForm.lines, (std::vector<std::wstring>{L"start", L"<a"}));
}

// A listing may carry any number of declarations. Each one is read to its own end only, so a
// listing of a few MB parses at once; the handler gives up at a deadline that only a scan
// over the rest of the document for every declaration reaches.
TEST(SaxParser, AListingOfManyDeclarationsParsesInOnePass)
{
    struct GivesUpLate : Recorder {
        uint64_t deadline = 0;
        int StartElement(const wchar_t* name, const XMLAttributes& attributes) override
        {
            return seams::NowMs() > deadline ? 99 : Recorder::StartElement(name, attributes);
        }
    };
    const struct { const char* name; std::string lastFile; const wchar_t* want; } kCases[] = {
        {"no bracket anywhere", "<file name=\"f\"/>", L"<file name=f"},
        // the declarations before still end at their own ">"
        {"a bracket after the last declaration", "<file name=\"f[1]\"/>", L"<file name=f[1]"},
    };
    const int kFiles = 400;
    std::string declarations;
    for (int i = 0; i < 1000; ++i)
        declarations += "<!a>";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string listing = "<folder-listing version=\"1.0\">";
        for (int i = 0; i < kFiles - 1; ++i)
            listing += declarations + "<file name=\"f\"/>";
        listing += declarations + c.lastFile + "</folder-listing>";
        GivesUpLate r;
        r.deadline = seams::NowMs() + 20000;
        EXPECT_EQ(Parse(listing, r), XML_OK);
        ASSERT_EQ(r.lines.size(), size_t(2 + 2 * kFiles + 2));
        EXPECT_EQ(r.lines[r.lines.size() - 4], c.want);
    }
}

TEST(Utf8, DecodesAndRefuses)
{
    const struct { const char* name; std::string in; int status; char32_t character; size_t consumed; } kCases[] = {
        {"two bytes", "\xC3\xA9", UTF8_OK, 0xE9, 2},
        {"three bytes", "\xE0\xA0\x80", UTF8_OK, 0x800, 3},
        {"four bytes", "\xF0\x9F\x98\x80", UTF8_OK, 0x1F600, 4},
        {"the first four-byte character", "\xF0\x90\x80\x80", UTF8_OK, 0x10000, 4},
        {"the last character", "\xF4\x8F\xBF\xBF", UTF8_OK, 0x10FFFF, 4},
        {"overlong two", "\xC0\x80", UTF8_REFUSED, 0, 0},
        {"overlong three", "\xE0\x9F\xBF", UTF8_REFUSED, 0, 0},
        {"overlong four", "\xF0\x8F\xBF\xBF", UTF8_REFUSED, 0, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", UTF8_REFUSED, 0, 0},
        {"no such lead", "\xF5\x80\x80\x80", UTF8_REFUSED, 0, 0},
        {"surrogate", "\xED\xA0\x80", UTF8_REFUSED, 0, 0},
        {"noncharacter", "\xEF\xBF\xBE", UTF8_REFUSED, 0, 0},
        {"four bytes cut short", "\xF0\x9F\x98", UTF8_REFUSED, 0, 0},
        {"zero inside a sequence", std::string("\xC3\0", 2), UTF8_REFUSED, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        char32_t character = 0;
        size_t consumed = 9;
        EXPECT_EQ(DecodeUtf8Step(reinterpret_cast<const uint8_t*>(c.in.c_str()), character, consumed), c.status);
        EXPECT_EQ(consumed, c.consumed);
        if (c.status == UTF8_OK) {
            EXPECT_EQ(uint32_t(character), uint32_t(c.character));
        }
    }
}

// Text is UTF-16 units: a character above U+FFFF is read as its surrogate pair and the pair is
// written as one four-byte sequence; a half without its partner is written as U+FFFD.
TEST(Utf8, FourByteCharactersAreSurrogatePairs)
{
    const std::wstring smile{wchar_t(0xD83D), wchar_t(0xDE00)};
    const struct { const char* name; std::wstring text; std::string bytes; } kCases[] = {
        {"one to three bytes", L"a\u00e9\u0800", "a\xC3\xA9\xE0\xA0\x80"},
        {"a pair", L"a" + smile + L"z", "a\xF0\x9F\x98\x80z"},
        {"the last pair", std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeUtf8(c.text), c.bytes);
        std::wstring read;
        EXPECT_TRUE(DecodeUtf8(reinterpret_cast<const uint8_t*>(c.bytes.c_str()), c.bytes.size(), read));
        EXPECT_EQ(read, c.text);
    }
    EXPECT_EQ(EncodeUtf8(std::wstring{L'a', wchar_t(0xD83D), L'z'}), "a\xEF\xBF\xBDz");
    EXPECT_EQ(EncodeUtf8(std::wstring{wchar_t(0xDE00)}), "\xEF\xBF\xBD");
    std::wstring read;
    EXPECT_FALSE(DecodeUtf8(reinterpret_cast<const uint8_t*>("ab\xF0\x9F\x98z"), 6, read));
    EXPECT_EQ(read, L"ab");
    // the length is the text's end: a zero before it cuts nothing short, a sequence past it is
    // not read
    EXPECT_FALSE(DecodeUtf8(reinterpret_cast<const uint8_t*>("ab\0cd"), 5, read));
    EXPECT_EQ(read, L"ab");
    EXPECT_FALSE(DecodeUtf8(reinterpret_cast<const uint8_t*>("a\xC3\xA9"), 2, read));
    EXPECT_TRUE(DecodeUtf8(reinterpret_cast<const uint8_t*>("a\xC3\xA9"), 3, read));
    EXPECT_EQ(read, L"a\u00e9");
    // a buffer stops before a character that does not fit, a pair included
    char room[4];
    EXPECT_EQ(EncodeUtf8(L"a\u0800", room, 3), 1u);
    EXPECT_EQ(EncodeUtf8(L"a" + smile, room, 4), 1u);
}

TEST(Entities, OnePassEachWay)
{
    EXPECT_EQ(EncodeEntities(L"a&b<c>'\""), L"a&amp;b&lt;c&gt;&apos;&quot;");
    EXPECT_EQ(DecodeEntities(L"&amp;lt; &#38;&#x26; &unknown; &"), L"&lt; && &unknown; &");
}

TEST(Generator, OutOfOrderCallsAndClose)
{
    ECMemoryFile memory;
    ECXMLGenerator g;
    EXPECT_EQ(g.AddAttribute(L"a", L"b"), XML_OUT_OF_ORDER);
    ASSERT_EQ(g.OpenStream(&memory, nullptr, nullptr, XML_MODE_UTF8), XML_OK);
    EXPECT_EQ(g.OpenStream(&memory, nullptr, nullptr, XML_MODE_UTF8), XML_OUT_OF_ORDER);
    g.StartElement(L"root");
    g.StartElement(L"t");
    g.WriteText(L"x<y");
    g.EndElement(L"ignored");
    EXPECT_EQ(g.AddAttribute(L"a", L"b"), XML_OUT_OF_ORDER);
    // root still open
    EXPECT_EQ(g.Close(), XML_OUT_OF_ORDER);
    std::string out(memory.Bytes().begin(), memory.Bytes().end());
    EXPECT_EQ(out.substr(out.find("<root>")), "<root>\n   <t>x&lt;y</t>\r\n");
}

TEST(MemoryFile, WriteModeEmptiesUnlessPlus)
{
    ECMemoryFile m;
    m.Write("abc", 3);
    m.Open(nullptr, L"w+");
    EXPECT_EQ(m.Size(), 3);
    char buffer[3];
    EXPECT_EQ(m.Read(buffer, 3), 3);
    EXPECT_EQ(m.Read(nullptr, 0), 3);
    m.Open(nullptr, L"w");
    EXPECT_EQ(m.Size(), 0);
}

} // namespace
} // namespace xml
