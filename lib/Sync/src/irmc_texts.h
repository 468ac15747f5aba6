#pragma once
// The IrMC texts both roles exchange: object names, change logs, the information log, the
// device information, change counters, application parameters, the LUID line and the split of
// a full object store. Texts are narrow with CR LF line ends; everything that comes from a
// phone is bounded to the field it goes into.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace irmc {

struct ObjectType {
    const char* shortName;
    const char* folder;
    const char* extension;
    uint32_t itemType;    // PimLink's
    int pulledEvent;
    int pushedEvent;
    const char* beginKeyword;
    const char* endKeyword;
};
extern const ObjectType kObjectTypes[6];

// Field sizes of the device records, terminator included.
enum : size_t { SN_SIZE = 80, DID_SIZE = 80, DEVICE_VALUE_SIZE = 10, ANCHOR_SIZE = 20, LUID_SIZE = 256 };

std::string FolderName(int type); // "telecom/" and the folder
std::string ChangeLogName(int type, const std::string& counterOrAnchor);
std::string DeviceInfoName();
std::string InfoLogName(int type);
std::string ChangeCounterName(int type);
std::string FullObjectName(int type);
std::string ObjectName(int type, const std::string& luid);
// The object type a server reads from a change-log request; current when the name says none.
int TypeFromName(const std::string& name, int current);

// Names a server reads. The LUID after "/luid/", cut at the type's extension; false without
// the extension.
bool LuidInName(const std::string& name, int type, std::string& luid);
// A change-log request: a time stamp (the text after "/luid/" holds a 'T') or a counter (-1
// when it cannot be read); reset asks for the reset log (the stamp 19000101T000000, counter 0).
struct ChangeLogRequest {
    bool timeStamps = false;
    std::string stamp;
    int counter = -1;
    bool reset = false;
    bool underTelecom = false; // the name holds "telecom/"
};
ChangeLogRequest ReadChangeLogRequest(const std::string& name);
// The time stamp that asks a phone or the PC for the reset log.
inline constexpr char kResetStamp[] = "19000101T000000Z";
// The object a put or delete names: 'A' new (nothing between "/luid/" and the extension), 'M'
// the LUID given, 0 when the name names none or an unacceptable LUID.
char ReadPutName(const std::string& name, int type, std::string& luid);

// "20100325T115106Z", a UTC time.
std::string TimeStamp(int year, int month, int day, int hour, int minute, int second);
// The current UTC time as TimeStamp writes it.
std::string UtcTimeStamp();
std::string DidLine(int type);

std::string ChangeLogHead(int type, int totalRecords);
std::string ResetChangeLog(int type, int totalRecords);
std::string CounterChangeLine(char state, int counter, const std::string& luid);
std::string TimeStampChangeLine(char state, const std::string& stamp, const std::string& luid);
std::string InfoLog(int type, int totalRecords);
std::string DeviceInfo();
std::string ChangeCounterText(int counter);

// A LUID or id from a phone: 1 to 255 characters, no control characters (it could forge
// lines of the LUID tables).
bool IsAcceptableLuid(const std::string& luid);

enum HeadCheck { HEAD_NEW_PHONE = 0, HEAD_NEW_DATABASE = 1, HEAD_SAME = 2, HEAD_MALFORMED = 3 };
// Checks a change log's head against the record's SN and DID (both updated as the result
// says); linesAt receives where the log's lines start.
HeadCheck CheckChangeLogHead(const std::string& text, std::string& sn, std::string& did, size_t& linesAt);

// One change of either side: what a phone reported, or what the PC's store holds.
struct DeviceChange {
    char state = 'M';          // 'A' added, 'M' modified (or added, from a phone), 'H' deleted
    char skip = 0;             // not to be written into the PC's store
    int counter = -1;
    std::string storeId;       // the PC store's id of the item
    std::string timeStamp;
    std::string luid;
    std::string text;
};
// Reads change-log lines; false when a line is malformed or names an unacceptable LUID (the
// changes read before it remain). counter takes the last counter read.
bool ParseChangeLog(const std::string& lines, std::vector<DeviceChange>& changes, int& counter);

// Keeps each object's last change, where its first one stood: a later change says what the
// object is now (one changed and then deleted is a deletion only, never asked for). The
// object is named by key: the LUID in a phone's log, the store id in the PC's listing.
void CollapseChanges(std::vector<DeviceChange>& changes, std::string DeviceChange::*key);

void ParseInfoLog(const std::string& text, bool& timeStampMode, std::string& did);

struct DeviceFields {
    std::string manufacturer, firmware, irmcVersion, sn, phoneBookType, calendarType, notesType, sentBox;
};
void ParseDeviceInfo(const std::string& text, DeviceFields& fields);

// Application parameters.
std::vector<uint8_t> ClientPutParams(int counter, bool hardDelete);
std::vector<uint8_t> ServerPutAnswer(const std::string& luid, int counter);
// The client reads the answer: LUID (refused when unacceptable) and counter.
bool ReadPutAnswer(const uint8_t* data, size_t size, std::string& luid, int& counter);
// The server reads a request's first value as a counter.
bool ReadPutRequest(const uint8_t* data, size_t size, int& counter);

// Inserts "X-IRMC-LUID:" before the object's own end line (in a calendar, the end of its
// first event or to-do); false when that line is missing. A text that already carries the
// line, or is empty, stays as it is.
bool AddLuidLine(std::string& text, int type, const std::string& luid);
// The object's text without its "X-IRMC-LUID:" lines: what identifies it on both sides.
std::string WithoutLuidLines(std::string text);

// Splits a full object store into one 'M' change per object, LUID from its own text; a
// calendar object holding several events and to-dos gives one calendar per entry.
std::vector<DeviceChange> SplitObjects(const std::string& text, int type);

} // namespace irmc
