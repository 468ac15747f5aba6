// Handles: their text, the generator's bounds, and the names made unique.

#include "image_store.h"

#include "bip_fixture.h"
#include "testing/temp_folder.h"
#include "bip_vocabulary.h"
#include "file_replace.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ImageStore, HandleTexts)
{
    const struct {
        const char* name;
        std::u16string handle;
        const char* want; // null: refused
    } kCases[] = {
        {"seven digits", u"0012345", "0012345"},
        {"six digits", u"123456", nullptr},
        {"eight digits", u"12345678", nullptr},
        {"a path", u"..\\..\\x", nullptr},
        {"digits and a path", u"1234567\\x", nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The four spare units let texts longer than a handle arrive whole. WireText cuts to the
        // capacity less one, and "12345678" cut to seven digits would pass as a handle.
        uint16_t wire[BIP_HANDLE_UNITS + 4];
        biptest::WireText(c.handle, wire, BIP_HANDLE_UNITS + 4);
        std::optional<std::string> text = bip::HandleText(wire);
        EXPECT_EQ(text.has_value(), c.want != nullptr);
        if (c.want && text) {
            EXPECT_EQ(*text, c.want);
        }
    }
    uint16_t wire[BIP_HANDLE_UNITS];
    bip::WireHandle("0038527", wire);
    EXPECT_EQ(bip::HandleText(wire).value_or(""), "0038527");
}

TEST(ImageStore, TheGeneratorStopsWhenEveryHandleIsTaken)
{
    BipImageList list;
    uint16_t state = 1;
    std::set<std::string> seen;
    for (;;) {
        std::optional<std::string> handle = bip::NextHandle(state, list);
        if (!handle)
            break;
        EXPECT_LE(std::stoi(*handle), 38527);
        EXPECT_TRUE(seen.insert(*handle).second);
        // Listing the handle is what makes it taken. The loop ends only because NextHandle passes
        // over listed handles and finally returns nothing.
        list.entries.push_back({*handle, L"x.jpg"});
    }
    EXPECT_EQ(seen.size(), 2048u);
}

TEST(ImageStore, ListAndUniqueNames)
{
    testing_support::TempFolder folder("bip-store");
    // Three of these belong in the list: c.JPG counts although its extension is in capitals, while
    // d.png, e.jpg.txt and the directory f.jpg made below do not.
    for (const char* name : {"b.jpeg", "a.jpg", "c.JPG", "d.png", "e.jpg.txt"})
        ASSERT_TRUE(files::WriteWholeFile(folder / name, "x"));
    std::filesystem::create_directories(folder / "f.jpg");
    BipImageList list;
    uint16_t state = 7;
    bip::RebuildImageList(list, state, folder.Path());
    ASSERT_EQ(list.entries.size(), 3u);
    // every .jpg before any .jpeg
    EXPECT_EQ(list.entries.back().name, L"b.jpeg");
    EXPECT_NE(list.entries[0].handle, list.entries[1].handle);
    EXPECT_EQ(bip::UniqueName(folder.Path(), L"a.jpg"), L"a_1.jpg");
    // With a_1.jpg taken as well, the number has to move on to 2 instead of stopping at the first
    // suffix.
    ASSERT_TRUE(files::WriteWholeFile(folder / "a_1.jpg", "x"));
    EXPECT_EQ(bip::UniqueName(folder.Path(), L"a.jpg"), L"a_2.jpg");
    // A name that is still free comes back unchanged; a suffix is added only once the file exists.
    EXPECT_EQ(bip::UniqueName(folder.Path(), L"noext"), L"noext");
    ASSERT_TRUE(files::WriteWholeFile(folder / "noext", "x"));
    EXPECT_EQ(bip::UniqueName(folder.Path(), L"noext"), L"noext_1");
}

} // namespace
