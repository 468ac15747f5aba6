#include "message_record.h"

attachment_item& CAttachList::AddTail(const attachment_item& item)
{
    items_.push_back(item);
    return items_.back();
}

void CAttachList::RemoveAll() { items_.clear(); }

void CAttachList::Copy(const CAttachList& other)
{
    if (&other == this)
        return;
    RemoveAll();
    for (const auto& item : other.items_)
        AddTail(item);
}

// The stores set every number and date themselves; clearing them here keeps a record made
// anywhere else from carrying stray values.
MessageRecord::MessageRecord()
    : store1(0), store2(0), store3(0), store4(0), messageDate(0), store7(0), store8(0), store9(0),
      importance(0), store11(0), store12(0), store14(0), store20(0), store21(0), store23(0), store24(0),
      store26(0), store27(0), store28(0), store30(0), store31(0), store32(0), store35(0), store36(0),
      store39(0), store40(0), store43(0), store52(0), store53(0), store55(0), store57(0), store58(0),
      store61(0), store62(0), store63(0), store65(0), store66(0), bodyFormat(0), hasBodyPart(0),
      needsQuotedPrintable(0), bodiesAre7Bit(0), conversionMode(0)
{
}

void FreeMessageRecord(MessageRecord* record) { delete record; }
