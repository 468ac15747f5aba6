/*
 * Builds the imaging responder's XML texts as strings. The two fixed documents are made at their
 * first use and keep a terminating NUL inside their size, while the listing and the properties are
 * put together anew at each call and carry none. The listing's entries take their times from
 * UtcStamp, which turns seconds into a date by integer arithmetic. No call changes anything a
 * later one reads, so they need no order.
 */
#include "image_documents.h"

#include <algorithm>
#include <cstdio>

namespace bip {

namespace {

const char kListingHead[] = "<images-listing version=\"1.0\">\r\n";
const char kListingTail[] = "</images-listing>";

std::string WithNul(const char* text) { return std::string(text, std::char_traits<char>::length(text) + 1); }

std::string Entry(const ListedImage& image)
{
    return "<image handle=\"" + image.handle + "\" created=\"" + UtcStamp(image.created) + "\" modified=\"" +
           UtcStamp(image.modified) + "\"/>\r\n";
}

// The civil date of a day count since 1970 (proleptic Gregorian).
void CivilFromDays(int64_t days, int& year, int& month, int& day)
{
    // Years are counted from 1 March, so that the leap day comes last, and in eras of 400 years
    // (146,097 days). Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of it, day 306
    // of the year, month index 10. That gives day 1, month 1 and, since January belongs to the
    // next civil year, 369 + 1600 + 1 = 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

} // namespace

const std::string& CapabilitiesDocument()
{
    static const std::string text = WithNul(
        "<imaging-capabilities version=\"1.0\">\r\n"
        "<preferred-format encoding=\"JPEG\" pixel=\"1280*960\"/>\r\n"
        "<image-formats encoding=\"JPEG\" pixel=\"160*120\" maxsize=\"5000\"/>\r\n"
        "<image-formats encoding=\"JPEG\" pixel=\"320*240\"/>\r\n"
        "<image-formats encoding=\"JPEG\" pixel=\"640*480\"/>\r\n"
        "<image-formats encoding=\"JPEG\" pixel=\"1280*960\"/>\r\n"
        "<image-formats encoding=\"JPEG\" pixel=\"1600*1200\"/>\r\n"
        "<image-formats encoding=\"JPEG\" pixel=\"2272*1704\"/>\r\n"
        "</imaging-capabilities>");
    return text;
}

const std::string& HandlesDescriptor()
{
    static const std::string text = WithNul("<image-handles-descriptor version=\"1.0\">\r\n</image-handles-descriptor>");
    return text;
}

std::string UtcStamp(int64_t seconds)
{
    // Integer division rounds towards zero, so a time before 1970 is moved to the day before: -1
    // gives day 0 and rest -1, then day -1 and rest 86399, which is 19691231T235959Z.
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", year, month, day, int(rest / 3600),
                  int(rest / 60 % 60), int(rest % 60));
    return text;
}

std::string ImagesListing(const std::vector<ListedImage>& images, uint16_t nbReturnedHandles, uint16_t listStartOffset,
                          uint8_t latestCapturedImages, uint16_t& returned)
{
    std::string document = kListingHead;
    returned = 0;
    if (nbReturnedHandles == 0) {
        returned = uint16_t(std::min<size_t>(images.size(), 0xFFFF));
        return document + kListingTail;
    }
    // The entries have 65535 - 32 - 17 = 65486 bytes; one with a 7-digit handle and 16-character
    // stamps takes 82, so 798 fit.
    const size_t room = kMaxListingBytes - (sizeof kListingHead - 1) - (sizeof kListingTail - 1);
    const size_t wanted = std::min<size_t>(nbReturnedHandles, images.size());
    auto add = [&](const ListedImage& image) {
        std::string entry = Entry(image);
        if (document.size() - (sizeof kListingHead - 1) + entry.size() > room)
            return false;
        document += entry;
        ++returned;
        return true;
    };
    if (!latestCapturedImages) {
        size_t passed = 0;
        for (const ListedImage& image : images) {
            if (returned >= wanted)
                break;
            // The offset counts unexamined images too: they hold a place in the list though no
            // entry is written for them.
            if (passed < listStartOffset) {
                ++passed;
                continue;
            }
            if (!image.examined)
                continue;
            if (!add(image))
                break;
        }
    } else {
        // newest first; an image as old as an earlier pick is left out
        bool picked = false;
        int64_t last = 0;
        while (returned < wanted) {
            const ListedImage* next = nullptr;
            // Each turn finds the newest image strictly older than the last pick, the first in the
            // list among equals: times 30, 20, 20, 10 give 30, the first 20, then 10.
            for (const ListedImage& image : images)
                if (image.examined && (!picked || image.created < last) && (!next || image.created > next->created))
                    next = &image;
            if (!next || !add(*next))
                break;
            picked = true;
            last = next->created;
        }
    }
    return document + kListingTail;
}

std::string ImageProperties(const std::string& handle, int width, int height, uint64_t size)
{
    return "<image-properties version=\"1.0\" handle= \"" + handle + "\">\r\n" + "<native encoding=\"JPEG\" " +
           "pixel=\"" + std::to_string(width) + "*" + std::to_string(height) + "\" " + "size=\"" +
           std::to_string(size) + "\"/>\r\n" + "<variant encoding=\"JPEG\" " + "pixel=\"160*120\"/>\r\n" +
           "</image-properties>";
}

} // namespace bip
