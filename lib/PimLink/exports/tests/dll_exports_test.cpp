// PimLink.dll as the other modules see it: every plain export bound by name.

#include "pimlink/pim_interfaces.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

const char* const kPlainExports[] = {
    "CreateClientInstanceHandle", "DestroyClientInstanceHandle", "QuerryInterfaceHandle", "InitPimLinkHandle",
    "UninitPimLinkHandle", "GetModifiedItem", "SetModifiedItem", "GetItemCount", "UpdateTimestamp",
    "SaveUnhandledItems", "ClearUnhandledItems", "ImportVObjectToOffice", "ExportVObjectFromOffice",
    "ClearTheList", "SetAbortFlag", "SetIsClient", "GetTemplatePath", "GetTemplatePathW", "ClearSyncHistroy", "CheckClientSupport",
    "GetDefaultClient", "GetFavoriteClient", "SetFavoriteClient", "SaveEngine", "LoadEngine",
    "MarkItemDelivered", "TakeBackListing", "TakeBackListingIn",
};

class PimLinkDll : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(dll, nullptr); }
    void TearDown() override
    {
        if (dll)
            FreeLibrary(dll);
    }
    template <class F>
    F* Bind(const char* name)
    {
        return reinterpret_cast<F*>(GetProcAddress(dll, name));
    }

    HMODULE dll = LoadLibraryW(L"PimLink.dll");
};

TEST_F(PimLinkDll, EveryPlainExportBindsByName)
{
    for (const char* name : kPlainExports) {
        SCOPED_TRACE(name);
        EXPECT_NE(GetProcAddress(dll, name), nullptr);
    }
    // one empty function under two names
    EXPECT_EQ(GetProcAddress(dll, "SaveEngine"), GetProcAddress(dll, "LoadEngine"));
    EXPECT_EQ(GetProcAddress(dll, "UninitPimLinkHandle"), GetProcAddress(dll, "_Z13UninitPimLinkv"));
}

TEST_F(PimLinkDll, NullAndEmptyArguments)
{
    const int eFail = int(0x80004005);
    IOutLook* store = reinterpret_cast<IOutLook*>(1);
    EXPECT_EQ(Bind<int(IClient*, int, IOutLook**)>("QuerryInterfaceHandle")(nullptr, 1, &store), eFail);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(Bind<int(IOutLook*, const char*, int, PortableItemNode*)>("GetModifiedItem")(nullptr, nullptr, 1, nullptr), eFail);
    EXPECT_EQ(Bind<int(IOutLook*, PortableItemNode*)>("SetModifiedItem")(nullptr, nullptr), eFail);
    EXPECT_EQ(Bind<int(IOutLook*)>("GetItemCount")(nullptr), 0);
    EXPECT_EQ(Bind<int(IOutLook*)>("UpdateTimestamp")(nullptr), eFail);
    EXPECT_EQ(Bind<int(PortableItemNode*)>("ClearTheList")(nullptr), 0);
    EXPECT_EQ(Bind<int(IClient*)>("DestroyClientInstanceHandle")(nullptr), 0);
    EXPECT_EQ(Bind<int(int)>("SetAbortFlag")(7), 7);
    EXPECT_EQ(Bind<int(int)>("SetAbortFlag")(0), 0);
    EXPECT_EQ(Bind<int()>("UninitPimLinkHandle")(), 1);
    EXPECT_EQ(Bind<int(int)>("CheckClientSupport")(3), 0);

    PortableItemNode head{};
    EXPECT_EQ(Bind<int(PortableItemNode*)>("ClearTheList")(&head), 1);
    wchar_t name[16] = L"kept";
    Bind<void(IOutLook*, const char*, const wchar_t*, wchar_t*)>("ExportVObjectFromOffice")(nullptr, "x", L"c:\\", name);
    EXPECT_STREQ(name, L"kept");
    Bind<void()>("LoadEngine")();
}

TEST_F(PimLinkDll, ClientOfAPlaceholderStore)
{
    // no client type 3, and Windows Mail only on 6.x (the prefix runs as Windows 7)
    IClient* client = reinterpret_cast<IClient*>(1);
    auto create = Bind<int(_clientType, IClient**)>("CreateClientInstanceHandle");
    EXPECT_EQ(create(CLIENT_NONE, &client), 0);
    EXPECT_EQ(client, nullptr);
    ASSERT_EQ(create(CLIENT_WINDOWS_MAIL, &client), 1);
    IOutLook* store = nullptr;
    EXPECT_EQ(Bind<int(IClient*, int, IOutLook**)>("QuerryInterfaceHandle")(client, 16, &store), 1);
#ifndef _WIN32
    // the Windows builds have the address-book contact store (its own tests)
    EXPECT_EQ(Bind<int(IClient*, int, IOutLook**)>("QuerryInterfaceHandle")(client, 1, &store), 0);
    ASSERT_NE(store, nullptr);
    PortableItemNode head{};
    // the store classes are not in this build: no change tracking, nothing reported
    EXPECT_EQ(Bind<int(IOutLook*, const char*, int, PortableItemNode*)>("GetModifiedItem")(store, nullptr, 1, &head), 1);
    EXPECT_EQ(head.next, nullptr);
    EXPECT_EQ(Bind<int(IOutLook*)>("GetItemCount")(store), 0);
#endif
    EXPECT_EQ(Bind<int(IClient*)>("DestroyClientInstanceHandle")(client), 1);
}

} // namespace
