#pragma once
// The four Outlook stores over Outlook's default folders.
//   OutlookContact   folder 10, "outlookcontact.snap", runs with a closed snapshot file
//   OutlookCalendar  folder 9,  "outlookcalendar.snap", runs with a closed snapshot file
//   OutlookNote      folder 12, "outlooknote.snap", a snapshot that cannot be had raises
//   OutlookMail(t)   2 inbox (6), 4 outbox (4), 8 sent items (5), else inbox, raises too

#include "outlook/outlook_store.h"

class OutlookContact : public OutlookStore {
public:
    OutlookContact();
    std::wstring ReadItemById(const char* itemId, void** record) override;
    std::wstring ReadItem(unsigned index, void** record) override;
    std::wstring WriteItem(void* record, int* flags, const char* itemId) override;
    bool CarryParsedOver(const void* parsed, void* stored) override;
    bool HasCarryRule() const override { return true; }
    int DeleteItem(const char* itemId) override;
    void* ParseVObject(const char* text) override;
    char* FormatVObject(void* record) override;
    void FreeRecord(void* record) override;
};

class OutlookCalendar : public OutlookStore {
public:
    OutlookCalendar();
    std::wstring ReadItemById(const char* itemId, void** record) override;
    // Only contacts are exported as files: an appointment exports nothing.
    void ExportVObjectFromOffice(const char*, const wchar_t*, std::wstring&) override {}
    std::wstring ReadItem(unsigned index, void** record) override;
    std::wstring WriteItem(void* record, int* flags, const char* itemId) override;
    bool CarryParsedOver(const void* parsed, void* stored) override;
    bool HasCarryRule() const override { return true; }
    int DeleteItem(const char* itemId) override;
    void* ParseVObject(const char* text) override;
    char* FormatVObject(void* record) override;
    void FreeRecord(void* record) override;
};

class OutlookNote : public OutlookStore {
public:
    OutlookNote();
    std::wstring ReadItem(unsigned index, void** record) override;
    std::wstring WriteItem(void* record, int* flags, const char* itemId) override;
    int DeleteItem(const char* itemId) override;
    void* ParseVObject(const char* text) override;
    char* FormatVObject(void* record) override;
    void FreeRecord(void* record) override;
};

class OutlookMail : public OutlookStore {
public:
    explicit OutlookMail(uint32_t itemType);
    // A vMessage without a message holds no mail.
    bool HoldsItem(const void* record) const override;
    std::wstring ReadItem(unsigned index, void** record) override;
    std::wstring WriteItem(void* record, int* flags, const char* itemId) override;
    int DeleteItem(const char* itemId) override;
    void* ParseVObject(const char* text) override;
    char* FormatVObject(void* record) override;
    void FreeRecord(void* record) override;

private:
    // The id names a meeting item of the store folder, which a write leaves as it is.
    bool IsMeetingOfStoreFolder(const char* existingId) const;
};
