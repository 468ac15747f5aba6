#include "model_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace qxtest;

namespace {

// A holder as the program's parts are: it keeps a device and a service and reads them when told.
struct KeepingHolder : IQXModelHolder {
    CDevice* device = nullptr;
    CService* service = nullptr;
    std::vector<std::wstring> told;

    void OnDeviceRemoved(CDevice* gone) override
    {
        told.push_back(L"device " + std::wstring(gone->m_strAddress.GetString()));
        if (device == gone)
            device = nullptr;
    }
    void OnServiceRemoved(CService* gone) override
    {
        told.push_back(L"service " + std::wstring(gone->m_strName.GetString()));
        if (service == gone)
            service = nullptr;
    }
};

struct Registered {
    IQXModelHolder* holder;
    explicit Registered(IQXModelHolder* h) : holder(h) { AddModelHolder(h); }
    ~Registered() { RemoveModelHolder(holder); }
};

class ModelRemoval : public ::testing::Test {
protected:
    void SetUp() override { OfferAllServicesExcept(); }
};

// Removing tells each holder once and unlinks at once; the objects stay readable (a handler up
// the stack may still read them) until the document releases them.
TEST_F(ModelRemoval, HoldersAreToldOnceAndObjectsLiveUntilReleased)
{
    RecordingModel model;
    model.CreateDefaultSettingsPages();
    auto* phone = new CDevice(Address(1), L"Phone");
    auto* headset = new CService(0x1108, L"Headset", L"Voice", phone->m_address);
    auto* serial = new CService(0x1101, L"Serial Port", L"COM A", phone->m_address);
    phone->AddService(headset);
    phone->AddService(serial);
    model.AddDevice(phone);
    QXSettings().SetDefaultHeadset(headset);

    KeepingHolder holder;
    KeepingHolder unregistered;
    Registered registration(&holder);
    holder.device = unregistered.device = phone;
    holder.service = serial;

    // the service search takes the default headset away: the audio page forgets it
    EXPECT_TRUE(model.RemoveService(phone, headset));
    EXPECT_FALSE(model.RemoveService(phone, headset));
    EXPECT_EQ(QXSettings().GetHandsfreePage()->m_pDefaultHeadset, nullptr);
    EXPECT_EQ(phone->FindService(0x1108, L"Voice"), nullptr);
    EXPECT_EQ(headset->m_strName, L"Voice"); // still readable
    CService stranger(0x1105, L"Push", L"P", phone->m_address);
    EXPECT_FALSE(model.RemoveService(phone, &stranger));

    EXPECT_TRUE(model.RemoveDevice(phone));
    EXPECT_TRUE(model.RemoveDevice(phone)); // gone already: nothing more happens
    EXPECT_EQ(model.FindDevice(Address(1)), nullptr);
    EXPECT_EQ(model.GetDeviceCount(), 0);
    EXPECT_EQ(holder.device, nullptr);
    EXPECT_EQ(unregistered.device, phone);
    EXPECT_EQ(holder.told, (std::vector<std::wstring>{L"service Voice", L"device " + std::wstring(AddressText(Address(1)).GetString())}));
    EXPECT_EQ(phone->m_strRemoteName, L"Phone");
    EXPECT_TRUE(model.HasRemoved());
    model.ReleaseRemoved();
    EXPECT_FALSE(model.HasRemoved());
    // saving after the release writes no trace of what left
    RecordingModel back;
    Load(back, Store(model));
    EXPECT_EQ(back.GetDeviceCount(), 0);
    EXPECT_EQ(QXSettings().GetHandsfreePage()->m_pDefaultHeadset, nullptr);
}

// The document's end (or a new archive) takes every device: holders hear of each.
TEST_F(ModelRemoval, ContentsDeletedTellHolders)
{
    KeepingHolder holder;
    Registered registration(&holder);
    {
        RecordingModel model;
        model.AddDevice(new CDevice(Address(1), L"A"));
        model.AddDevice(new CDevice(Address(2), L"B"));
        model.RemoveDevice(model.FindDevice(Address(2)));
        holder.device = model.FindDevice(Address(1));
        model.DeleteModelContents();
        EXPECT_EQ(holder.device, nullptr);
        EXPECT_EQ(holder.told.size(), 2u);
        EXPECT_FALSE(model.HasRemoved());
    }
    EXPECT_EQ(holder.told.size(), 2u);
}

// An archive entry keyed by anything but its device's address text is filed under that text,
// so the device is found by its address and its removal leaves no entry behind.
TEST_F(ModelRemoval, ArchiveEntriesAreKeyedByTheDevicesAddress)
{
    const std::string right = "66:55:44:33:22:11";
    const struct {
        const char* name;
        std::string key;     // the map key written
        std::string address; // the device's own address text written
    } kCases[] = {
        {"key differs", "66:55:44:33:22:99", right},
        {"address text differs", right, "66:55:44:33:22:99"},
        {"both differ", "AA:55:44:33:22:11", "BB:55:44:33:22:11"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingModel source;
        source.AddDevice(new CDevice(Address(0x11), L""));
        auto bytes = Store(source);
        // the key is the first text, the device's address text the second
        size_t from = 0;
        for (const std::string* text : {&c.key, &c.address}) {
            std::vector<BYTE> wide;
            for (char ch : right)
                wide.insert(wide.end(), {BYTE(ch), 0});
            auto at = std::search(bytes.begin() + from, bytes.end(), wide.begin(), wide.end());
            ASSERT_NE(at, bytes.end());
            for (size_t i = 0; i < text->size(); ++i)
                at[2 * i] = BYTE((*text)[i]);
            from = size_t(at - bytes.begin()) + wide.size();
        }
        RecordingModel back;
        Load(back, bytes);
        EXPECT_EQ(back.archiveErrors, 0);
        CDevice* device = back.FindDevice(Address(0x11));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->m_strAddress, CString(right.c_str()));
        EXPECT_EQ(device->m_strDisplayName, CString(right.c_str()));
        EXPECT_TRUE(back.RemoveDevice(device));
        EXPECT_EQ(back.GetDeviceCount(), 0);
    }

    // two entries of one address are one device met twice: refused
    RecordingModel twice;
    auto* a = new CDevice(Address(0x11), L"A");
    auto* b = new CDevice(Address(0x11), L"B");
    b->m_strAddress = L"66:55:44:33:22:99";
    twice.AddDevice(a);
    twice.AddDevice(b);
    RecordingModel back;
    Load(back, Store(twice));
    EXPECT_EQ(back.archiveErrors, 1);
    EXPECT_LE(back.GetDeviceCount(), 1);
}

} // namespace
