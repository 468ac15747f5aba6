/*
 * Checks the folder's lookup tables and pure functions: language tags and file names, icon
 * numbers, device type texts, the local store's names, item order and display names. Most tests
 * run a table of inputs against expected results. The order and name tests also build identifier
 * lists over a counting allocator, along with a small device model and fake texts, so no shell
 * folder is created.
 */
#include "btfolder/display_name.h"
#include "btfolder/folder_store.h"
#include "btfolder/icon_numbers.h"
#include "btfolder/item_compare.h"
#include "btfolder/language.h"
#include "counting_allocator.h"
#include "device_type_strings.h"
#include "fake_texts.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace btfolder;

TEST(FolderTables, Languages)
{
    // 3082 and 1034 share the Spanish primary language and differ only in the sublanguage, so both
    // give SPA; 3076 and 1028 are the same kind of pair for CHT. 1033 and 0 have no tag, and their
    // help file has no suffix.
    const struct { uint16_t id; const wchar_t* tag; const wchar_t* help; } kCases[] = {
        {3082, L"SPA", L"lumeway user guide_SPA.chm"}, {1034, L"SPA", L"lumeway user guide_SPA.chm"},
        {3076, L"CHT", L"lumeway user guide_CHT.chm"}, {1028, L"CHT", L"lumeway user guide_CHT.chm"},
        {1031, L"GER", L"lumeway user guide_GER.chm"}, {2070, L"EPO", L"lumeway user guide_EPO.chm"},
        {1033, L"", L"lumeway user guide.chm"},        {0, L"", L"lumeway user guide.chm"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(LanguageTag(c.id), c.tag) << c.id;
        EXPECT_EQ(HelpFileName(LanguageTag(c.id)), c.help) << c.id;
    }
    EXPECT_EQ(LanguageLibraryName(L"GER"), L"BtFolderView_GER.dll");
    // An empty tag still yields a name, whereas a tag with path characters or control characters
    // yields none.
    EXPECT_EQ(LanguageLibraryName(L""), L"BtFolderView_.dll");
    // a tag from the registry may not lead out of the folder
    for (const wchar_t* bad : {L"..\\..\\x", L"a/b", L"x:y", L"\x01"})
        EXPECT_EQ(LanguageLibraryName(bad), L"");
}

TEST(FolderTables, IconNumbers)
{
    // The lookup ignores the service bits: 0x5A020C is treated as 0x020C. Minor classes without an
    // icon of their own, such as 0x03E0 and 0x0444, fall back to 1, the number for uncategorised
    // devices.
    const struct { uint32_t cod; int icon; } kDevices[] = {
        {0x5A020C, 50},  // service bits above the minor class, smart phone
        {0x1F00, 1},     // uncategorised
        {0x0100, 28}, {0x0680, 33}, {0x03C0, 36}, {0x03E0, 1}, {0x0404, 11}, {0x0448, 8}, {0x0444, 1},
    };
    for (const auto& c : kDevices)
        EXPECT_EQ(GetDeviceIconNumber(c.cod), c.icon) << std::hex << c.cod;
    const struct { uint16_t cls; int icon; } kServices[] = {
        {0x1130, 52}, {0x1106, 60}, {0x1105, 67}, {0x110E, 76}, {0x1128, 66}, {0x1117, 68}, {0x1127, 61},
    };
    for (const auto& c : kServices)
        EXPECT_EQ(GetServiceIconNumber(c.cls), c.icon) << std::hex << c.cls;
    // An icon number stands for three consecutive indices, so the index is three times the number:
    // 52 gives 156, the value the folder's icon provider reports for the same class.
    EXPECT_EQ(3 * GetServiceIconNumber(0x1130), 156);
    EXPECT_EQ(3 * GetDeviceIconNumber(0x020C), 150);
    EXPECT_EQ(3 * GetDeviceIconNumber(0x1F00), 3);
    // every resource once, in the image lists' order
    std::set<unsigned> ids;
    // A set drops repeats, so its size equals the table's only if no icon id occurs twice.
    for (int n = 0; n < kIconNumbers; ++n)
        ids.insert(IconResources()[n].icon);
    EXPECT_EQ(ids.size(), size_t(kIconNumbers));
    EXPECT_EQ(IconResources()[64].icon, 305u);
    EXPECT_EQ(IconResources()[64].overlay, 323u);
    EXPECT_EQ(IconResources()[76].icon, 303u);
}

TEST(FolderTables, DeviceTypeTexts)
{
    // The last row adds a service bit to 0x20C and must still find 138, the text of the bare
    // class.
    const struct { uint32_t cod; unsigned id; } kCases[] = {
        {0x100, 119}, {0x3E0, 148}, {0x300, 141}, {0x43C, 162}, {0x410, 151}, {0x518, 173}, {0x5C0, 167},
        {0x680, 177}, {0x700, 120}, {0x20C | 0x400000, 138},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(devclass::DeviceTypeStringId(c.cod), c.id) << std::hex << c.cod;
}

TEST(FolderTables, IsNameInList)
{
    // A match needs a whole entry between semicolons with the same case, so "Docs" is not found in
    // "Music;Docs2". Empty entries are passed over, and an empty name does not match them.
    const struct { const wchar_t* name; const wchar_t* list; bool want; } kCases[] = {
        {L"Docs", L"Music;Docs", true}, {L"Docs", L"Music;Docs2", false}, {L"Docs", L";;Docs;", true},
        {L"docs", L"Docs", false},      {L"", L";;", false},              {L"Docs", L"", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(IsNameInList(c.name, c.list), c.want) << c.list;
    EXPECT_EQ(StoreSection(L""), L"ROOT");
    EXPECT_EQ(StoreFilePath(L"C:\\x"), L"C:\\x\\BtFolderView.cfg");
    EXPECT_EQ(StoreFilePath(L""), L"");
}

// Owns the identifier lists a test makes and frees them at its end, so views into them stay valid
// throughout the test. The allocator is declared before the manager that is built on it.
struct Items {
    btfolder_test::CountingAllocator heap;
    CPidlMgr mgr{heap};
    std::vector<uint8_t*> made;
    ~Items()
    {
        for (auto* l : made)
            mgr.Free(l);
    }
    uint8_t* Make(uint32_t kind, const std::wstring& name)
    {
        made.push_back(mgr.CreateElement(kind, name));
        return made.back();
    }
    // The result is a new list; both parts stay separate and are freed on their own.
    uint8_t* Join(const uint8_t* a, const uint8_t* b)
    {
        made.push_back(mgr.Concatenate(a, b));
        return made.back();
    }
};

TEST(FolderTables, CompareIds)
{
    Items it;
    auto v = [](const uint8_t* l) { return CPidlMgr::View(l); };
    // The kind is compared before the name: kind 1 precedes kind 2 even as "Z" against "A". Within
    // one kind the text decides, so "0A:01" comes before "A0:01".
    EXPECT_EQ(CompareIds(v(it.Make(2, L"A")), v(it.Make(1, L"Z"))), 1);
    EXPECT_EQ(CompareIds(v(it.Make(1, L"Z")), v(it.Make(2, L"A"))), -1);
    EXPECT_EQ(CompareIds(v(it.Make(1, L"00:01")), v(it.Make(1, L"0A:01"))), -1);
    EXPECT_EQ(CompareIds(v(it.Make(1, L"0A:01")), v(it.Make(1, L"A0:01"))), -1);
    EXPECT_EQ(CompareIds(v(it.Make(1, L"A0")), v(it.Make(1, L"A0"))), 0);
}

TEST(FolderTables, CompareItems)
{
    Items it;
    btfolder_test::FakeTexts texts;
    CQXExplorerDoc doc;
    auto* phone = new CDevice;
    phone->addressText = L"00:00:00:00:00:01";
    phone->name = L"Phone";
    phone->address[0] = 1;
    phone->classOfDevice = 0x20C;
    doc.AddDevice(phone);
    auto* laptop = new CDevice;
    laptop->addressText = L"00:00:00:00:00:02";
    laptop->name = L"Laptop";
    laptop->classOfDevice = 0x10C;
    laptop->trusted = 1;
    doc.AddDevice(laptop);

    // The values make the size and date columns disagree: alpha is larger than beta (500 against
    // 20), but has the same date and an earlier time.
    RemoteListing listing = {{0x10, L"Zeta", true, 20240101, 0, 0}, {0, L"alpha.txt", false, 20230101, 0, 500},
                             {0, L"beta.txt", false, 20230101, 1, 20}};
    CompareContext ctx;
    ctx.doc = &doc;
    ctx.texts = &texts;
    ctx.listing = &listing;

    ListItemData a{it.Make(1, L"00:00:00:00:00:01"), phone, nullptr, 1, {}, {}};
    ListItemData b{it.Make(1, L"00:00:00:00:00:02"), laptop, nullptr, 1, {}, {}};
    SortParameters p;
    // Column 0 goes by name, so "Phone" after "Laptop" gives 1; column 4 does not tell the two
    // devices apart.
    const struct { uint16_t column; int sign; } kDevices[] = {{0, 1}, {1, -1}, {2, 1}, {3, -1}, {4, 0}};
    for (const auto& c : kDevices) {
        p.column = c.column;
        const int r = CompareItems(&p, a, b, ctx);
        // Reduces the result to -1, 0 or 1, since only its sign matters for the order.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.column;
    }
    EXPECT_EQ(CompareItems(nullptr, a, b, ctx), 0);

    // Remote entries have neither device nor service; their size and date are found in the listing
    // by name.
    ListItemData folder{it.Make(1, L"Zeta"), nullptr, nullptr, 1, {}, {}};
    ListItemData alpha{it.Make(2, L"alpha.txt"), nullptr, nullptr, 1, {}, {}};
    ListItemData beta{it.Make(2, L"beta.txt"), nullptr, nullptr, 1, {}, {}};
    p.column = 0;
    // By name alone "Zeta" would follow "alpha.txt", so a negative result shows that the kind is
    // compared first.
    EXPECT_LT(CompareItems(&p, folder, alpha, ctx), 0); // folders first
    p.ascending = 0;
    EXPECT_GT(CompareItems(&p, folder, alpha, ctx), 0); // and last in descending order
    p.ascending = 1;
    p.column = 1;
    EXPECT_GT(CompareItems(&p, alpha, beta, ctx), 0);   // by size
    p.column = 3;
    EXPECT_LT(CompareItems(&p, alpha, beta, ctx), 0);   // same date, earlier time

    uint8_t* folderId = it.Make(1, L"00:00:00:00:00:01");
    // With a device as the current folder, the rows are compared as services. The view points into
    // folderId, which must stay allocated while the context is used.
    ctx.folderIdentifier = CPidlMgr::View(folderId);
    CService s1, s2;
    s1.serviceName = L"B"; s1.connected = 1;
    s2.serviceName = L"A";
    ListItemData sa{nullptr, phone, &s1, 0, {}, {}}, sb{nullptr, phone, &s2, 0, {}, {}};
    p.column = 0;
    EXPECT_GT(CompareItems(&p, sa, sb, ctx), 0);
    p.column = 3;
    EXPECT_LT(CompareItems(&p, sa, sb, ctx), 0); // "Connected" < "Disconnected"
}

TEST(FolderTables, DisplayNames)
{
    Items it;
    btfolder_test::FakeTexts texts;
    CQXExplorerDoc doc;
    auto* phone = new CDevice;
    phone->addressText = L"00:00:00:00:00:01";
    phone->name = L"Phone";
    phone->address[0] = 1;
    doc.AddDevice(phone);
    auto* local = new CDevice;
    local->addressText = L"00:00:00:00:00:00";
    local->name = L"My PC";
    doc.AddDevice(local);

    uint8_t* dev = it.Make(1, L"00:00:00:00:00:01");
    uint8_t* ftp = it.Make(1, L"File Transfer@4358");
    uint8_t* docs = it.Make(1, L"Docs");
    uint8_t* photos = it.Make(1, L"Photos");
    // A two-step remote path, to be read relative to the device and its file-transfer service
    // joined below.
    uint8_t* rest = it.Join(docs, photos);
    uint8_t* devFtp = it.Join(dev, ftp);
    const ItemListView none{};
    auto v = [](const uint8_t* l) { return CPidlMgr::View(l); };
    // 0x4000 asks for the address bar, 0x8000 for parsing, 0x1000 for editing and 1 for the name
    // in the folder. Parsing and editing are refused for a device, yet an empty item gives the
    // root's name even for parsing. A service keeps its "@4358" only in the folder. An unknown
    // device shows its key, and the local adapter shows its own name in the folder and a fixed
    // text elsewhere.
    const struct { const char* name; ItemListView folder; ItemListView item; uint32_t flags; bool ok; std::wstring want; } kCases[] = {
        // the tree and the title show the item's own name, the address bar the whole way
        {"device, normal", none, v(dev), 0, true, L"Phone"},
        {"device, address bar", none, v(dev), 0x4000, true, L"Lumeway\\Phone"},
        {"device, in folder", none, v(dev), 1, true, L"Phone"},
        {"address bar, in folder", none, v(dev), 0x4001, true, L"Phone"},
        {"for parsing", none, v(dev), 0x8000, false, L""},
        {"for editing", none, v(dev), 0x1000, false, L""},
        {"low byte 2", none, v(dev), 2, false, L""},
        {"empty item", none, none, 0x8000, true, L"Lumeway"},
        {"local adapter", none, v(it.Make(1, L"00:00:00:00:00:00")), 0, true, L"My Local Services"},
        {"local adapter, address bar", none, v(it.Make(1, L"00:00:00:00:00:00")), 0x4000, true,
         L"Lumeway\\My Local Services"},
        {"local adapter in folder", none, v(it.Make(1, L"00:00:00:00:00:00")), 1, true, L"My PC"},
        {"unknown device", none, v(it.Make(1, L"AA")), 0, true, L"AA"},
        {"service in folder", v(dev), v(ftp), 1, true, L"File Transfer@4358"},
        {"service", v(dev), v(ftp), 0, true, L"File Transfer"},
        {"remote path", v(devFtp), v(rest), 0, true, L"Photos"},
        {"remote path, address bar", v(devFtp), v(rest), 0x4000, true, L"Lumeway\\Phone\\File Transfer\\Docs\\Photos"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::wstring name;
        EXPECT_EQ(DisplayNameOf(c.folder, c.item, c.flags, &doc, texts, name), c.ok);
        // The text is compared only after success; a refused request promises nothing about it.
        if (c.ok)
            EXPECT_EQ(name, c.want);
    }
    std::wstring name;
    // Without a model the name cannot be looked up, so the key takes its place in the path.
    EXPECT_TRUE(DisplayNameOf(none, v(dev), 0x4000, nullptr, texts, name));
    EXPECT_EQ(name, L"Lumeway\\00:00:00:00:00:01");
}

} // namespace
