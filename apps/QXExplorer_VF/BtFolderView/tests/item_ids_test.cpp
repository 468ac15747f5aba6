/*
 * Checks the byte layout of item lists and the readers that walk them. Lists are built by a
 * manager on a counting heap, joined or copied, then read back as names, path text, sizes and
 * service classes. A list is a run of elements, each led by its own 16-bit length, followed by
 * three zero bytes that a join keeps once. Hand-written byte vectors feed the same readers with
 * lengths that do not fit their buffer.
 */
#include "btfolder/item_ids.h"
#include "counting_allocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace btfolder;
using btfolder_test::CountingAllocator;

// heap comes before mgr because mgr is built on it. The destructor's body runs before either
// member dies, so each kept list is freed through a live manager. Keep drops null, so a failed
// allocation never reaches Free.
struct Lists {
    CountingAllocator heap;
    CPidlMgr mgr{heap};
    std::vector<uint8_t*> made;
    ~Lists()
    {
        for (auto* l : made)
            mgr.Free(l);
    }
    uint8_t* Keep(uint8_t* l)
    {
        if (l)
            made.push_back(l);
        return l;
    }
    uint8_t* Element(uint32_t kind, const std::wstring& name) { return Keep(mgr.CreateElement(kind, name)); }
    uint8_t* Join(const uint8_t* a, const uint8_t* b) { return Keep(mgr.Concatenate(a, b)); }
};

TEST(ItemIds, ElementLayoutAndSizes)
{
    Lists l;
    // A name of n units gives cb = 6 header bytes + 2 * (n + 1) for the text and its zero + 1 pad
    // byte, which is 9 + 2n. The address has 17 units, so 43.
    const struct { const wchar_t* name; uint16_t cb; } kCases[] = {
        {L"", 9}, {L"A", 11}, {L"00:1A:7D:DA:71:13", 43}, {L"File Transfer@4358", 45},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        uint8_t* e = l.Element(kKindLeaf, c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e[0] | e[1] << 8, c.cb);
        EXPECT_EQ(l.heap.SizeOf(e), size_t(c.cb) + 3);
        EXPECT_EQ(e[2], 2);
        EXPECT_EQ(e[c.cb - 1], 0);                 // pad
        EXPECT_EQ(e[c.cb] | e[c.cb + 1] << 8, 0);  // terminator
        EXPECT_EQ(CPidlMgr::GetSize(e), size_t(c.cb) + 3);
        EXPECT_EQ(CPidlMgr::GetName(e), c.name);
        EXPECT_TRUE(CPidlMgr::IsSingle(e));
    }
}

TEST(ItemIds, ChainsReadAtOddOffsets)
{
    Lists l;
    uint8_t* device = l.Element(kKindContainer, L"00:1A:7D:DA:71:13");
    uint8_t* service = l.Element(kKindContainer, L"File Transfer@4358");
    uint8_t* docs = l.Element(kKindContainer, L"Docs");
    uint8_t* path = l.Join(l.Join(device, service), docs);
    // The first element is 43 bytes long, so the second one's length and text lie at odd addresses
    // relative to the list's start.
    const uint8_t* second = CPidlMgr::GetNextElement(path);
    EXPECT_EQ((second - path) % 2, 1); // an odd offset
    EXPECT_EQ(CPidlMgr::GetName(second), L"File Transfer@4358");
    EXPECT_EQ(CPidlMgr::GetPathText(path), L"00:1A:7D:DA:71:13\\File Transfer@4358\\Docs");
    EXPECT_EQ(LevelOfPath(CPidlMgr::GetPathText(path)), FolderLevel::FileTransfer);
    EXPECT_EQ(CPidlMgr::GetName(CPidlMgr::GetLastElement(path)), L"Docs");
    EXPECT_EQ(CPidlMgr::GetSize(path), 43u + 45u + 17u + 3u);
    EXPECT_EQ(ElementCount(CPidlMgr::View(path)), 3u);

    uint8_t* two = l.Keep(l.mgr.CopyFirst(path, 2));
    EXPECT_EQ(CPidlMgr::GetPathText(two), L"00:1A:7D:DA:71:13\\File Transfer@4358");
    EXPECT_EQ(CPidlMgr::GetSize(two), 43u + 45u + 3u);
    EXPECT_EQ(CPidlMgr::GetServiceClass(two), 4358);
    // Asking for 9 elements of 3 copies the whole list.
    uint8_t* all = l.Keep(l.mgr.CopyFirst(path, 9));
    EXPECT_EQ(CPidlMgr::GetSize(all), CPidlMgr::GetSize(path));
}

TEST(ItemIds, EmptyListsAndAbsentOnes)
{
    Lists l;
    uint8_t* device = l.Element(kKindContainer, L"AA");
    uint8_t* empty = l.Keep(l.mgr.CopyFirst(device, 0));
    EXPECT_EQ(CPidlMgr::GetSize(empty), 3u);
    uint8_t* copy = l.Keep(l.mgr.Copy(empty));
    EXPECT_EQ(l.heap.SizeOf(copy), 3u);
    EXPECT_EQ(copy[0] | copy[1] | copy[2], 0);
    EXPECT_EQ(CPidlMgr::GetSize(nullptr), 0u);
    EXPECT_EQ(CPidlMgr::GetLastElement(empty), nullptr);

    uint8_t* onlyB = l.Join(nullptr, device);
    EXPECT_EQ(CPidlMgr::GetPathText(onlyB), L"AA");
    uint8_t* onlyA = l.Join(device, nullptr);
    EXPECT_EQ(CPidlMgr::GetPathText(onlyA), L"AA");
    EXPECT_EQ(l.mgr.Concatenate(nullptr, nullptr), nullptr);
    // "AA" makes a list of 13 + 3 = 16 bytes. Joined with itself it has 29, because the first
    // list's end is left out.
    EXPECT_EQ(CPidlMgr::GetSize(l.Join(device, device)), 2 * CPidlMgr::GetSize(device) - 3);
}

TEST(ItemIds, AllocatorFailureGivesNone)
{
    Lists l;
    uint8_t* device = l.Element(kKindContainer, L"AA");
    l.heap.FailNext();
    EXPECT_EQ(l.mgr.CreateElement(kKindLeaf, L"x"), nullptr);
    l.heap.FailNext();
    EXPECT_EQ(l.mgr.Copy(device), nullptr);
    l.heap.FailNext();
    EXPECT_EQ(l.mgr.Concatenate(device, device), nullptr);
    // The one live block is device: the three failed calls left nothing allocated.
    EXPECT_EQ(l.heap.Live(), 1u);
}

TEST(ItemIds, ServiceClassOfNames)
{
    // The number is read after the first '@' and stops at the first character that is no digit, so
    // "A@12@34" gives 12. No '@' at all gives 9, while an '@' without a number gives 0.
    const struct { const wchar_t* name; int want; } kCases[] = {
        {L"File Transfer@4358", 4358}, {L"00:1A:7D:DA:71:13", 9}, {L"", 9}, {L"Name@", 0}, {L"Name@x12", 0},
        {L"A@12@34", 12}, {L"A@4358abc", 4358}, {L"A@-5", -5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        EXPECT_EQ(ServiceClassOfName(c.name), c.want);
    }
    EXPECT_EQ(ServiceDisplayName(L"File Transfer@4358"), L"File Transfer");
    EXPECT_EQ(CPidlMgr::GetServiceClass(nullptr), 9);
}

TEST(ItemIds, FormatAddressTextPutsTheSixthByteFirst)
{
    const uint8_t address[6] = {0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    EXPECT_EQ(FormatAddressText(address), L"00:1A:7D:DA:71:13");
}

// Lists from outside: every read stays inside the view.
TEST(ItemIds, MalformedListsEndTheWalk)
{
    // In the third case cb is 11, so the text may use bytes 6 to 9. The 'C' at byte 10 is in the
    // pad's place and stays out of the name.
    const struct { const char* name; std::vector<uint8_t> bytes; size_t elements; std::wstring path; } kCases[] = {
        {"cb below 9 ends the list", {5, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 0, L""},
        {"cb past the end", {0x40, 0, 1, 0, 0, 0, 'A', 0, 0, 0, 0}, 0, L""},
        {"name without terminator stops at cb - 1",
         {11, 0, 1, 0, 0, 0, 'A', 0, 'B', 0, 'C', 0, 0}, 1, L"AB"},
        {"second element runs off", {9, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 1, L""},
        {"one byte only", {9}, 0, L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const ItemListView v{c.bytes.data(), c.bytes.size()};
        EXPECT_EQ(ElementCount(v), c.elements);
        EXPECT_EQ(PathText(v), c.path);
    }
}

TEST(ItemIds, LongNamesAreCutAtTheCallersBuffers)
{
    Lists l;
    const std::wstring name(400, L'n');
    uint8_t* e = l.Element(kKindLeaf, name);
    const ItemListView v = CPidlMgr::View(e);
    EXPECT_EQ(ElementName(v, FirstElement(v)).size(), kNameUnits - 1);
    // Two long elements are joined so that the path text reaches its own limit.
    uint8_t* two = l.Join(e, e);
    EXPECT_EQ(CPidlMgr::GetPathText(two).size(), kPathTextUnits - 1);
}

} // namespace
