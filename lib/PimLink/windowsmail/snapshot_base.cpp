#include "windowsmail/snapshot_base.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace snapbase {

namespace {

const char kMarkText[] = "UTC\r\n";

using Convert = std::function<void(ItemSnap&)>;

bool SameStamp(double a, double b) { return std::fabs(a - b) < 0.5 / 86400; }

bool LeaveMark(const std::wstring& snapPath)
{
    return pimfile::WriteNewFile(MarkPath(snapPath), std::vector<uint8_t>(kMarkText, kMarkText + std::strlen(kMarkText)));
}

} // namespace

std::wstring MarkPath(const std::wstring& snapPath) { return changefiles::SnapshotBaseMarkPath(snapPath); }

bool NeedsConversion(pimfile::SnapFile& snap)
{
    if (!snap.IsOpen() || pimfile::FileExists(MarkPath(snap.Path())))
        return false;
    if (snap.Length() >= changefiles::ITEM_SNAP_BYTES)
        return true;
    (void)LeaveMark(snap.Path()); // else the next opening leaves it
    return false;
}

namespace {

bool ConvertToUtcOnce(pimfile::SnapFile& snap, const Convert& convert)
{
    if (!NeedsConversion(snap))
        return false;
    // stamps and ids only: a large snapshot is not held as whole records
    struct Stamps {
        double lastModified;
        double created;
        std::string id;
    };
    std::vector<Stamps> records;
    snap.ForEachRecord(changefiles::ITEM_SNAP_BYTES, [&](const uint8_t* record) {
        ItemSnap item = changefiles::DecodeItemSnap(record);
        if (item.itemId[0])
            convert(item);
        records.push_back(Stamps{item.lastModified, item.created, changefiles::ItemIdOf(item.itemId)});
    });
    // the mark goes only over a snapshot rewritten whole: a rewrite that fails leaves it out,
    // and the next opening converts again (a stamp already converted no longer matches its old
    // base, so it stays as it is)
    return snap.RewriteRecords(records.size(), changefiles::ITEM_SNAP_BYTES, [&records](size_t i, uint8_t* out) {
        changefiles::ItemSnapBytes bytes;
        changefiles::Encode(changefiles::MakeItemSnap(records[i].lastModified, records[i].created, records[i].id), bytes);
        std::memcpy(out, bytes.raw, changefiles::ITEM_SNAP_BYTES);
    }) && LeaveMark(snap.Path());
}

} // namespace

bool ConvertByWalkOnce(pimfile::SnapFile& snap, const ItemsNow& items)
{
    return ConvertToUtcOnce(snap, [&items](ItemSnap& record) {
        const auto found = items.find(changefiles::ItemIdOf(record.itemId));
        if (found == items.end())
            return;
        const BothBases& now = found->second;
        if (SameStamp(record.lastModified, now.oldModified))
            record.lastModified = now.utcModified;
        if (SameStamp(record.created, now.oldCreated))
            record.created = now.utcCreated;
    });
}

} // namespace snapbase
