#include "model_test_support.h"
#include "seams/prompt.h"

#include <gtest/gtest.h>

using namespace qxtest;

namespace {

class ModelArchive : public ::testing::Test {
protected:
    void SetUp() override { OfferAllServicesExcept(); }
    void TearDown() override { OfferAllServicesExcept(); }

    // Two devices (one connected, one without a name), services, and a default headset.
    static void Fill(RecordingModel& model)
    {
        model.CreateDefaultSettingsPages();
        auto* phone = new CDevice(Address(0x11), L"Phone \u00e9");
        phone->m_dwClassOfDevice = 0x5A020C;
        phone->m_dwFlags = DEVFLAG_CONNECTED | DEVFLAG_IN_RANGE | DEVFLAG_TRUST_VALID;
        phone->m_strExtra = L"extra";
        phone->m_bAlwaysAllowFileTransfer = 1;
        phone->m_nState = 7;
        phone->AddService(new CService(0x1101, L"Serial Port", L"COM A", phone->m_address));
        phone->AddService(new CService(0x1101, L"Serial Port", L"COM B", phone->m_address));
        auto* headset = new CService(0x1108, L"Headset", L"Voice", phone->m_address);
        phone->AddService(headset);
        model.AddDevice(phone);
        auto* bare = new CDevice(Address(0x12), L"");
        bare->m_psMode = 2;
        bare->m_psRepMode = 1;
        bare->m_clockOffset = 0x1234;
        model.AddDevice(bare);
        QXSettings().SetDefaultHeadset(headset);
        QXSettings().GetGeneralPage()->m_nDeviceFilter = 2;
        if (CPrefFolders* folders = QXSettings().GetFoldersPage())
            for (const wchar_t* name : {L"A", L"B", L"C"}) {
                _SHARE* s = CPrefFolders::NewShare(folders->m_shares);
                *s = _SHARE{1, 0, 1, 0, 1, 0, name, CString(L"C:\\share\\") + name};
            }
    }
};

TEST_F(ModelArchive, ConnectedDeviceComesBackIdleAndNamedByItsAddress)
{
    RecordingModel source;
    Fill(source);
    const auto bytes = Store(source);

    RecordingModel back;
    Load(back, bytes);
    EXPECT_EQ(back.archiveErrors, 0);
    CDevice* phone = back.FindDevice(Address(0x11));
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->m_dwFlags, DWORD(DEVFLAG_IN_RANGE | DEVFLAG_TRUST_VALID));
    EXPECT_EQ(phone->m_nState, DWORD(DEVICESTATE_IDLE));
    EXPECT_EQ(phone->m_services.GetCount(), 3);
    CDevice* bare = back.FindDeviceByText(AddressText(Address(0x12)));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->m_strDisplayName, AddressText(Address(0x12)));
    EXPECT_EQ(bare->m_nameToken.clockOffset, 0x1234);
    EXPECT_EQ(bare->m_nameToken.psMode, 2);
    EXPECT_EQ(bare->m_nameToken.psRepMode, 1);
    EXPECT_EQ(0, memcmp(bare->m_nameToken.remoteAddr.addr, Address(0x12).addr, 6));

    // The default headset comes back as the very service of the device map.
    CService* headset = phone->FindService(0x1108, L"Voice");
    ASSERT_NE(headset, nullptr);
    EXPECT_EQ(headset->m_bDefaultHeadset, 1);
    EXPECT_EQ(headset->m_strAddress, phone->m_strAddress);
    EXPECT_EQ(QXSettings().GetHandsfreePage()->m_pDefaultHeadset, headset);
    EXPECT_EQ(QXSettings().GetDeviceFilter(), 2);
    EXPECT_EQ(Describe(back), Describe(source));
}

TEST_F(ModelArchive, BytesOfOneDeviceWithOneService)
{
    RecordingModel model;
    auto* device = new CDevice(Address(0x11), L"P");
    device->m_dwClassOfDevice = 0x200;
    device->m_dwFlags = 0x13;
    device->AddService(new CService(0x1105, L"O", L"", device->m_address));
    model.AddDevice(device);
    const auto bytes = Store(model);

    std::vector<BYTE> expected = {0x01, 0x00};
    auto text = [&](const char* s) {
        expected.insert(expected.end(), {0xFF, 0xFE, 0xFF, BYTE(strlen(s))});
        for (; *s; ++s)
            expected.insert(expected.end(), {BYTE(*s), 0x00});
    };
    auto raw = [&](std::initializer_list<BYTE> b) { expected.insert(expected.end(), b); };
    text("66:55:44:33:22:11");
    raw({0xFF, 0xFF, 0x00, 0x00, 0x07, 0x00, 'C', 'D', 'e', 'v', 'i', 'c', 'e'});
    text("66:55:44:33:22:11");
    raw({0x00, 0x02, 0x00, 0x00});
    text("P");
    raw({0x00, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x00});
    text("");
    raw({0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00});
    raw({0xFF, 0xFF, 0x01, 0x00, 0x08, 0x00, 'C', 'S', 'e', 'r', 'v', 'i', 'c', 'e', 0x05, 0x11});
    text("O");
    text("");
    raw({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x00});
    raw({0x00, 0x00});
    EXPECT_EQ(bytes, expected);
}

// The independent reader checks archives of 10, 9 and 4 pages.
TEST_F(ModelArchive, FixturesForTheIndependentReader)
{
    const struct {
        const char* name;
        std::initializer_list<WORD> missing;
        INT_PTR pages;
    } cases[] = {
        {"qxarchive_all_services", {}, 10},
        {"qxarchive_no_fax", {0x1111}, 9},
        {"qxarchive_no_optional",
         {0x1106, 0x1105, 0x110A, 0x110B, 0x111E, 0x111F, 0x1112, 0x111B, 0x1111, 0x1104},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfferAllServicesExcept(c.missing);
        RecordingModel model;
        Fill(model);
        ASSERT_EQ(model.GetPages().GetSize(), c.pages);
        const auto bytes = Store(model);
        WriteFixture(c.name, bytes, Describe(model));

        RecordingModel back;
        Load(back, bytes);
        EXPECT_EQ(back.archiveErrors, 0);
        EXPECT_EQ(Describe(back), Describe(model));
    }
}

// Stored settings stay when their pages are those the offered services give, whatever their
// count; another set of offered services gets the default pages.
TEST_F(ModelArchive, StoredPagesKeptWhenTheyMatchTheOfferedServices)
{
    OfferAllServicesExcept({0x1111});
    RecordingModel source;
    Fill(source);
    const auto bytes = Store(source);

    {
        RecordingModel same;
        Load(same, bytes);
        EXPECT_EQ(same.GetPages().GetSize(), 9);
        EXPECT_EQ(QXSettings().GetDeviceFilter(), 2);
        ASSERT_NE(QXSettings().GetFoldersPage(), nullptr);
        EXPECT_EQ(QXSettings().GetFoldersPage()->m_shares.GetSize(), 4);
    }
    OfferAllServicesExcept();
    RecordingModel changed;
    Load(changed, bytes);
    EXPECT_EQ(changed.archiveErrors, 0);
    EXPECT_EQ(changed.GetPages().GetSize(), 10);
    EXPECT_EQ(QXSettings().GetDeviceFilter(), 1);
    EXPECT_EQ(QXSettings().GetHandsfreePage()->m_pDefaultHeadset, nullptr);
    // the devices are kept all the same
    EXPECT_EQ(changed.GetDeviceCount(), 2);
}

// Every cut of a good archive, and foreign bytes, read without a crash: an error is reported,
// the devices read so far stay and the settings are the defaults. A cut inside the hands-free
// page's record also shows the framework's error report of that record (one box at most).
TEST_F(ModelArchive, DamagedAndTruncatedArchives)
{
    RecordingModel source;
    Fill(source);
    const auto bytes = Store(source);
    int boxes = 0;
    seams::SetPromptScript([&boxes](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        if (request.kind != seams::PromptKind::Message)
            return false;
        ++boxes;
        answer.result = IDOK;
        return true;
    });
    int cutsWithABox = 0;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        boxes = 0;
        RecordingModel back;
        Load(back, std::vector<BYTE>(bytes.begin(), bytes.begin() + cut));
        EXPECT_GE(back.archiveErrors, 1);
        EXPECT_EQ(back.GetPages().GetSize(), 10);
        EXPECT_LE(back.GetDeviceCount(), 2);
        EXPECT_LE(boxes, 1);
        cutsWithABox += boxes;
    }
    seams::ClearPromptScript();
    EXPECT_GT(cutsWithABox, 0);
    RecordingModel foreign;
    const std::string text = "This is not an archive of ours.";
    Load(foreign, std::vector<BYTE>(text.begin(), text.end()));
    EXPECT_GE(foreign.archiveErrors, 1);
    EXPECT_EQ(foreign.GetPages().GetSize(), 10);
}

// An object of another class where a device, service or page belongs is an archive error.
TEST_F(ModelArchive, ObjectsOfTheWrongClassAreRefused)
{
    RecordingModel source;
    source.AddDevice(new CDevice(Address(0x11), L"P"));
    auto bytes = Store(source);
    // the device's class record names CService instead
    const std::string from = "\x07\x00" "CDevice";
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end());
    const std::string to = "\x08\x00" "CService";
    bytes.erase(at, at + from.size());
    bytes.insert(at, to.begin(), to.end());
    RecordingModel back;
    Load(back, bytes);
    EXPECT_GE(back.archiveErrors, 1);
    EXPECT_EQ(back.GetDeviceCount(), 0);
    EXPECT_EQ(back.GetPages().GetSize(), 10);
}

} // namespace
