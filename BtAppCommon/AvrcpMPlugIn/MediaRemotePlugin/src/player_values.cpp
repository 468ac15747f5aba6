/*
 * Turns outside values into numbers and names that fit a packet or a log line. Durations arrive as
 * text and go through ParseDecimal, positions arrive as doubles; both are range-checked before the
 * cast to 32 bits, because casting a double that does not fit is undefined in C++. The remaining
 * functions map version, state and command numbers, with a fallback for values outside their
 * tables.
 */
#include "mediaremote/player_values.h"

#include "bt_avrcp_layout.h"

#include <cmath>

namespace mediaremote {

namespace {

// The largest uint32_t, which a double holds exactly.
constexpr double kMaxMilliseconds = 4294967295.0;

// Accepts ASCII digits alone, so the result does not depend on the locale and other scripts'
// digits end the number.
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// A decimal number with an optional fraction and exponent at the start of `text` (after
// blanks); false when there is none.
bool ParseDecimal(const std::wstring& text, double* value)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    double number = 0;
    // Set by a digit on either side of the point, so "5." and ".5" are numbers while "." and "-"
    // are not.
    bool digits = false;
    for (; i < text.size() && IsDigit(text[i]); ++i, digits = true)
        number = number * 10 + (text[i] - L'0');
    if (i < text.size() && text[i] == L'.') {
        double scale = 0.1;
        // Each digit weighs a tenth of the one before: "1.25" adds 2 * 0.1 and then 5 * 0.01 to 1.
        for (++i; i < text.size() && IsDigit(text[i]); ++i, digits = true, scale /= 10)
            number += (text[i] - L'0') * scale;
    }
    if (!digits)
        return false;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        // A separate index, so an "e" with no digits behind it is ignored: "12e" is 12.
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == L'+' || text[j] == L'-'))
            negativeExponent = text[j++] == L'-';
        if (j < text.size() && IsDigit(text[j])) {
            int exponent = 0;
            for (; j < text.size() && IsDigit(text[j]); ++j)
                exponent = exponent < 1000 ? exponent * 10 + (text[j] - L'0') : exponent;
            number *= std::pow(10.0, negativeExponent ? -exponent : exponent);
        }
    }
    *value = negative ? -number : number;
    // Text behind the number is ignored, so "12 s" gives 12.
    return true;
}


} // namespace

uint32_t DurationMilliseconds(const std::wstring& seconds)
{
    double value = 0;
    // Written as !(value >= 0) so that NaN fails too: "0e999" multiplies 0 by infinity and ends
    // here as 0.
    if (!ParseDecimal(seconds, &value) || !(value >= 0))
        return 0;
    // The fraction is dropped before scaling: "245.37" gives 245000, not 245370. "4294967" still
    // fits as 4294967000, while "4294968" is too large and gives 0.
    const double milliseconds = std::floor(value) * 1000.0;
    return milliseconds <= kMaxMilliseconds ? uint32_t(milliseconds) : 0;
}

uint32_t PositionMilliseconds(double seconds)
{
    const double milliseconds = seconds * 1000.0;
    // NaN fails the first comparison and infinity the second. Unlike a duration, a position keeps
    // its milliseconds: 1.5 gives 1500.
    if (!(milliseconds >= 0) || milliseconds > kMaxMilliseconds)
        return 0;
    return uint32_t(milliseconds);
}


int OsClass(unsigned major, unsigned minor)
{
    if (major < 5)
        return 4;
    // Within major 5 the minor decides: 5.0 gives 8, 5.1 and 5.2 give 5.
    if (major == 5)
        return minor >= 1 ? 5 : 8;
    if (major == 6)
        return 6;
    if (major == 7)
        return 7;
    // Newer majors land here as well, so version 10 gives 8.
    return 8;
}

const char* PlayStateName(long state)
{
    // Indexed by the WMPPlayState value, so the order must follow that enumeration: 3 is playing,
    // 10 is ready.
    static const char* const kNames[] = {
        "wmppsUndefined",    "wmppsStopped",      "wmppsPaused",        "wmppsPlaying", "wmppsScanForward",
        "wmppsScanReverse",  "wmppsBuffering",    "wmppsWaiting",       "wmppsMediaEnded",
        "wmppsTransitioning", "wmppsReady",       "wmppsReconnecting",  "wmppsLast",
    };
    // The lower bound matters because state is signed; a negative value would index before the
    // table.
    return state >= 0 && state < long(sizeof kNames / sizeof kNames[0]) ? kNames[state] : "UNKNOWN Media Player State";
}

const char* AvrcpCommandName(uint32_t code)
{
    static const char* const kNames[] = {
        "AVRCP_CMD_REGISTER",
        "AVRCP_CMD_DEREGISTER",
        "AVRCP_CMD_CONNECT",
        "AVRCP_CMD_CONNECT_RSP",
        "AVRCP_CMD_DISCONNECT",
        "AVRCP_CMD_SEND_CMD",
        "AVRCP_CMD_SEND_RSP",
        "AVRCP_CMD_SET_PANEL_KEY",
        "AVRCP_CMD_TG_MDA_EVENT_MASK",
        "AVRCP_CMD_TG_MDA_PLAYER_MASK",
        "AVRCP_CMD_TG_MDA_ATTRIB_MASK",
        "AVRCP_CMD_TG_SET_MDA_PLAYER",
        "AVRCP_CMD_TG_SET_MDA_PLAYER_STRING",
        "AVRCP_CMD_TG_SET_MDA_MEDIA_INFO",
        "AVRCP_CMD_TG_SET_MDA_PLAY_STATUS",
        "AVRCP_CMD_TG_SET_MDA_PLAY_POS",
        "AVRCP_CMD_TG_SET_MDA_BATT_STAT",
        "AVRCP_CMD_TG_SET_MDA_SYS_STAT",
        "AVRCP_CMD_TG_SET_MDA_TRACK",
        "AVRCP_CMD_TG_SET_MDA_TRACK_START",
        "AVRCP_CMD_TG_SET_MDA_TRACK_END",
        "AVRCP_CMD_TG_SET_CHAR_SET",
        "AVRCP_CMD_TG_GET_CHAR_SET",
    };
    // Stops the build if the number of names and the code range drift apart. It does not check
    // their order, which must follow the codes.
    static_assert(sizeof kNames / sizeof kNames[0] == AVRCP_CMD_TG_GET_CHAR_SET - AVRCP_CMD_REGISTER + 1, "one name a code");
    // The table starts at AVRCP_CMD_REGISTER, so that code is subtracted to get the index; the
    // range check keeps the subtraction from wrapping.
    return code >= AVRCP_CMD_REGISTER && code <= AVRCP_CMD_TG_GET_CHAR_SET ? kNames[code - AVRCP_CMD_REGISTER]
                                                                          : "unknown avrcp command";
}

} // namespace mediaremote
