// The imaging documents byte for byte, the listing's selections, and (host) every document
// the responder writes validated with xmllint against tests/data/bip.xsd.

#include "image_documents.h"

#include "testing/temp_folder.h"
#include "bip_vocabulary.h"
#include "file_replace.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using bip::ListedImage;

const int64_t kNoon = 1700000000; // 2023-11-14T22:13:20Z

TEST(ImageDocuments, FixedDocumentsAndStamps)
{
    EXPECT_EQ(bip::CapabilitiesDocument().size(), 436u);
    EXPECT_EQ(bip::CapabilitiesDocument().back(), '\0');
    EXPECT_EQ(bip::HandlesDescriptor(),
              std::string("<image-handles-descriptor version=\"1.0\">\r\n</image-handles-descriptor>", 70));
    EXPECT_EQ(bip::UtcStamp(kNoon), "20231114T221320Z");
    EXPECT_EQ(bip::UtcStamp(0), "19700101T000000Z");
    EXPECT_EQ(bip::UtcStamp(951782400), "20000229T000000Z");
    EXPECT_EQ(bip::ImageProperties("0001234", 640, 480, 12345),
              "<image-properties version=\"1.0\" handle= \"0001234\">\r\n"
              "<native encoding=\"JPEG\" pixel=\"640*480\" size=\"12345\"/>\r\n"
              "<variant encoding=\"JPEG\" pixel=\"160*120\"/>\r\n"
              "</image-properties>");
    // sizes are written whole
    EXPECT_NE(bip::ImageProperties("0001234", 12000, 9000, 123456789).find("pixel=\"12000*9000\" size=\"123456789\""),
              std::string::npos);
}

std::vector<ListedImage> Five()
{
    std::vector<ListedImage> images;
    for (int i = 0; i < 5; ++i) {
        ListedImage image;
        image.handle = "000000" + std::to_string(i);
        image.created = kNoon + i * 10;
        image.modified = kNoon + i * 10 + 1;
        images.push_back(image);
    }
    return images;
}

TEST(ImageDocuments, ListingSelections)
{
    const std::string head = "<images-listing version=\"1.0\">\r\n", tail = "</images-listing>";
    auto entry = [](const ListedImage& image) {
        return "<image handle=\"" + image.handle + "\" created=\"" + bip::UtcStamp(image.created) + "\" modified=\"" +
               bip::UtcStamp(image.modified) + "\"/>\r\n";
    };
    std::vector<ListedImage> five = Five();
    EXPECT_EQ(entry(five[0]).size(), 82u);
    uint16_t returned = 0;

    EXPECT_EQ(bip::ImagesListing(five, 0, 0, 0, returned), head + tail);
    EXPECT_EQ(returned, 5);

    EXPECT_EQ(bip::ImagesListing(five, 3, 2, 0, returned), head + entry(five[2]) + entry(five[3]) + entry(five[4]) + tail);
    EXPECT_EQ(returned, 3);

    // an image that cannot be examined is passed over when it is within the offset, skipped otherwise
    five[1].examined = false;
    five[3].examined = false;
    EXPECT_EQ(bip::ImagesListing(five, 5, 1, 0, returned), head + entry(five[2]) + entry(five[4]) + tail);
    EXPECT_EQ(returned, 2);
    five = Five();

    // newest first (the first listed of equals); one as old as an earlier pick is left out;
    // the offset is not used
    five[2].created = five[4].created;
    EXPECT_EQ(bip::ImagesListing(five, 3, 4, 1, returned), head + entry(five[2]) + entry(five[3]) + entry(five[1]) + tail);
    EXPECT_EQ(returned, 3);
}

#ifndef _WIN32
// xmllint's verdict on one document against the schema of the four
bool Validates(const std::string& document, const std::filesystem::path& work)
{
    const std::filesystem::path file = work / "doc.xml";
    if (!files::WriteWholeFile(file, document))
        return false;
    const std::string schema = std::string(std::getenv("VLT_SOURCE_DIR")) + "/lib/bipapi/tests/data/bip.xsd";
    const std::string command = "xmllint --noout --schema '" + schema + "' '" + file.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

TEST(ImageDocuments, EveryDocumentValidates)
{
    testing_support::TempFolder work("bip-xsd");
    uint16_t returned = 0;
    auto withoutNul = [](std::string text) {
        EXPECT_EQ(text.back(), '\0');
        text.pop_back();
        return text;
    };
    EXPECT_TRUE(Validates(withoutNul(bip::CapabilitiesDocument()), work.Path()));
    EXPECT_TRUE(Validates(withoutNul(bip::HandlesDescriptor()), work.Path()));
    EXPECT_TRUE(Validates(bip::ImagesListing(Five(), 0, 0, 0, returned), work.Path()));
    EXPECT_TRUE(Validates(bip::ImagesListing(Five(), 5, 0, 0, returned), work.Path()));
    EXPECT_TRUE(Validates(bip::ImageProperties("0001234", 640, 480, 12345), work.Path()));
    // and the schema is no rubber stamp
    EXPECT_FALSE(Validates("<image-properties version=\"1.0\" handle=\"12\"><varient encoding=\"JPEG\" pixel=\"1*1\"/></image-properties>",
                           work.Path()));
}
#endif

} // namespace
