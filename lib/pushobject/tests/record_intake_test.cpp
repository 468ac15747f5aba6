#include "record_intake.h"

#include "obex_push_lib.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint16_t> Units(const std::u16string& text)
{
    std::vector<uint16_t> units(text.begin(), text.end());
    units.push_back(0);
    return units;
}

TEST(RecordIntake, NamesAreCutToTheirLastElementAndMustBePlain)
{
    const struct {
        std::u16string header;
        uint8_t code;
        std::wstring stored;
    } kCases[] = {
        {u"card.vcf", push::INTAKE_OK, L"card.vcf"},
        {u"..\\x", push::INTAKE_OK, L"x"},
        {u"a/b/c.txt", push::INTAKE_OK, L"c.txt"},
        {u"C:\\Windows\\win.ini", push::INTAKE_OK, L"win.ini"},
        {u"C:x", push::INTAKE_BAD_REQUEST, L""},
        {u"a:s", push::INTAKE_BAD_REQUEST, L""},
        {u"bell\a.txt", push::INTAKE_BAD_REQUEST, L""},
        {u"NUL", push::INTAKE_BAD_REQUEST, L""},
        {u"nul.txt", push::INTAKE_BAD_REQUEST, L""},
        {u"x\\..", push::INTAKE_BAD_REQUEST, L""},
        {u"folder\\", push::INTAKE_BAD_REQUEST, L""},
        {u"", push::INTAKE_BAD_REQUEST, L""},
        {std::u16string(259, u'n'), push::INTAKE_OK, std::wstring(259, L'n')},
        {std::u16string(260, u'n'), push::INTAKE_BAD_REQUEST, L""},
        // over the field before the cut: refused, never shortened
        {std::u16string(300, u'd') + u"\\x", push::INTAKE_BAD_REQUEST, L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.header.begin(), c.header.end()).substr(0, 40));
        auto units = Units(c.header);
        std::wstring name = L"left over";
        EXPECT_EQ(push::TakeName(units.data(), units.size(), name), c.code);
        EXPECT_EQ(name, c.stored);
    }
    // a 0 inside the name ends nothing: the rest is no file name
    const uint16_t inner[] = {'a', 0, 'b', 0};
    std::wstring name;
    EXPECT_EQ(push::TakeName(inner, 4, name), push::INTAKE_BAD_REQUEST);
    // no terminating 0 at all
    const uint16_t bare[] = {'a', 'b'};
    EXPECT_EQ(push::TakeName(bare, 2, name), push::INTAKE_OK);
    EXPECT_EQ(name, L"ab");
}

TEST(RecordIntake, TypesFitTheFieldWithTheirZero)
{
    std::string type;
    const std::string fits(39, 't');
    EXPECT_EQ(push::TakeType(reinterpret_cast<const uint8_t*>(fits.c_str()), fits.size() + 1, type), push::INTAKE_OK);
    EXPECT_EQ(type, fits);
    const std::string over(40, 't');
    EXPECT_EQ(push::TakeType(reinterpret_cast<const uint8_t*>(over.c_str()), over.size() + 1, type),
              push::INTAKE_BAD_REQUEST);
    EXPECT_EQ(type, "");
    // a type sent without its 0 is the same text
    EXPECT_EQ(push::TakeType(reinterpret_cast<const uint8_t*>("text/x-vcard"), 12, type), push::INTAKE_OK);
    EXPECT_EQ(type, "text/x-vcard");
}

TEST(RecordIntake, LengthsUpToTheInboxLimit)
{
    EXPECT_EQ(push::TakeLength(0), push::INTAKE_OK);
    EXPECT_EQ(push::TakeLength(OBEX_PUSH_MAX_OBJECT_BYTES), push::INTAKE_OK);
    EXPECT_EQ(push::TakeLength(OBEX_PUSH_MAX_OBJECT_BYTES + 1), push::INTAKE_TOO_LARGE);
    EXPECT_EQ(push::TakeLength(0xFFFFFFFFu), push::INTAKE_TOO_LARGE);
}

} // namespace
