/*
 * Checks the bytes that SyncRequest and PushRequest build and which folder types ShowsSyncCommand
 * accepts. Each request is read back through the offsets AddinRequest names, and the gap up to the
 * owner window must be zero, so a stray byte fails a test as surely as a wrong field. One sync and
 * one push request are also written out as artifacts, each beside the line of text expected for
 * it.
 */
#include "pimaddin/addin_request.h"

#include "testing/artifacts.h"

#include <gtest/gtest.h>

#include <string>

using namespace pimaddin;

namespace {

// Every byte that no field names is zero.
bool ZeroFrom(const AddinRequest& r, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (r.raw[i])
            return false;
    return true;
}

void Keep(const std::string& name, const AddinRequest& r, const std::string& expected)
{
    ASSERT_TRUE(testing_support::WriteArtifact("pimaddin_" + name + ".bin", r.raw, sizeof r.raw));
    ASSERT_TRUE(testing_support::WriteArtifact("pimaddin_" + name + ".expected", expected + "\n"));
}

} // namespace

TEST(AddinRequest, SyncCarriesTheFolderTypeAndTheWindow)
{
    for (int32_t type : {OL_MAIL_ITEM, OL_APPOINTMENT_ITEM, OL_CONTACT_ITEM}) {
        const AddinRequest r = SyncRequest(type, 0x00A1B2C3);
        EXPECT_EQ(r.u32(AddinRequest::kRequest), 1u);
        EXPECT_EQ(r.u32(AddinRequest::kItemType), uint32_t(type));
        EXPECT_TRUE(ZeroFrom(r, AddinRequest::kItemType + 4, AddinRequest::kOwnerWindow));
        EXPECT_EQ(r.u32(AddinRequest::kOwnerWindow), 0x00A1B2C3u);
    }
    Keep("sync_contacts", SyncRequest(OL_CONTACT_ITEM, 0x10072), "AddinRequest kind=1 type=2 window=0x10072");
}

TEST(AddinRequest, PushCarriesTheEntryIdWholeOrCut)
{
    std::string hex;
    for (int i = 0; i < 140; ++i)
        hex += "0123456789ABCDEF"[i % 16];
    const struct {
        const char* name;
        std::string entryId;
        size_t kept;
    } kCases[] = {
        {"140 hexadecimal characters", hex, 140},
        {"511 bytes", std::string(511, 'a'), 511},
        {"512 bytes: the last is cut for the terminator", std::string(512, 'b'), 511},
        {"600 bytes", std::string(600, 'c'), 511},
        {"empty", "", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const AddinRequest r = PushRequest(c.entryId, 0);
        EXPECT_EQ(r.u32(AddinRequest::kRequest), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.at(AddinRequest::kEntryId)), c.kept),
                  c.entryId.substr(0, c.kept));
        // This range starts right after the kept bytes, so it covers the terminator too: with 600
        // bytes given, 511 are compared above and the zero must follow at kEntryId + 511.
        EXPECT_TRUE(ZeroFrom(r, AddinRequest::kEntryId + c.kept, AddinRequest::kOwnerWindow));
        EXPECT_EQ(r.u32(AddinRequest::kOwnerWindow), 0u);
    }
    Keep("push_140", PushRequest(hex, 0x2004E), "AddinRequest kind=0 entry=\"" + hex + "\" window=0x2004E");
}

TEST(AddinRequest, FoldersThatShowSync)
{
    const struct {
        long type;
        bool shown;
    } kCases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {5, false}, {-1, false}};
    for (const auto& c : kCases)
        EXPECT_EQ(ShowsSyncCommand(c.type), c.shown) << c.type;
}
