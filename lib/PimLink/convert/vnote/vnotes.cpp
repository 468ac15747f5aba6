#include "convert/vnote/vnotes.h"

#include "convert/carried_fields.h"

#include "folders/time_zone.h"
#include "text/quoted_printable.h"
#include "text/text_helpers.h"

namespace {

// A record time of 0 is no time; so is one that converts to 0.
void AppendTimeStamp(std::wstring& out, const wchar_t* name, DATE local)
{
    if (local == 0)
        return;
    DATE utc = GetUTCTimeFromLocalTime(local);
    if (utc == 0)
        return;
    std::string stamp = FormatVDateTime(VDateTime{utc, true});
    out += name;
    out += std::wstring(stamp.begin(), stamp.end());
    out += L"\r\n";
}

void AppendText(std::wstring& out, const wchar_t* name, const std::wstring& field)
{
    out += name;
    std::wstring value = field;
    EscapeValue(value);
    if (!IsPlainVObjectText(value))
        out += L";ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8";
    out += L':';
    out += VObjectTextOf(value);
    out += L"\r\n";
}

} // namespace

int VNotes::WriteVObject(void* record)
{
    const NoteRecord& note = *static_cast<const NoteRecord*>(record);
    std::wstring out = L"BEGIN:VNOTE\r\nVERSION:1.0\r\n";
    AppendTimeStamp(out, L"DCREATED:", note.created);
    AppendTimeStamp(out, L"LAST-MODIFIED:", note.lastModified);
    AppendText(out, L"BODY", note.body);
    AppendText(out, L"CATEGORIES", note.categories);
    out += L"CLASS:PUBLIC\r\nEND:VNOTE\r\n";
    SetText(out);
    return 1;
}

int VNotes::ReadVObject(void* record)
{
    if (!IsVObjectOfKind(m_wideText, L"VNOTE"))
        return 0;
    NoteRecord& note = *static_cast<NoteRecord*>(record);
    note.heldByText = 0;
    std::wstring* fields[] = {&note.body, &note.categories};
    const wchar_t* names[] = {L"BODY", L"CATEGORIES"};
    for (int i = 0; i < 2; ++i) {
        const std::wstring line = GetLine(names[i], 0);
        *fields[i] = DecodedValue(line);
        // a line missing leaves the note's own
        if (!line.empty())
            carried::VNoteHolds(note, fields[i]);
    }
    return 1;
}
