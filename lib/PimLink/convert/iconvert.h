#pragma once
// The base of the vObject converters (VCard, VCal, VNotes, VMsg). A converter handles one
// item: built with text it decodes the whole text by the charset the text names and unfolds
// it into content lines for its reader; built without text it serves one write, whose
// narrow result stays in m_text until the converter is deleted.

#include "records/ole_date.h"
#include "text/smart_list.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IConvert {
public:
    IConvert();
    virtual ~IConvert();
    IConvert(const IConvert&) = delete;
    IConvert& operator=(const IConvert&) = delete;

    // Build the record's text into m_text; the base does nothing and returns 0.
    virtual int WriteVObject(void* record);
    // Fill the record from the loaded text; the base does nothing and returns 0.
    virtual int ReadVObject(void* record);

    // Keeps a copy of the NUL-terminated text, decodes it by the charset that the first content
    // line naming one declares in its name part (else DefaultCharset) and, when splitLines is
    // not 0, unfolds it into m_lines. A value, or a line without ":", that mentions
    // "charset=" names none.
    void LoadText(const char* text, int splitLines);

    // Content lines of the property `name` (the line's name up to its first ";" or ":", in the
    // same case), and the index-th of them (from 0; empty when there is none). "N" finds
    // "N;CHARSET=UTF-8:..." but neither "NOTE:..." nor "NAME:...".
    int CountLines(const std::wstring& name) const;
    std::wstring GetLine(const std::wstring& name, int index) const;

    std::unique_ptr<char[]> m_text; // null when absent
    std::wstring m_wideText;
    CSmartList<StringBuilder> m_lines;
    std::wstring m_marker;

protected:
    // Every content line of the property `name`, in order.
    void ForEachLine(const std::wstring& name, const std::function<void(const std::wstring&)>& visit) const;
    // Replaces m_text with the narrow form of a finished object.
    void SetText(const std::wstring& text);
};

// The charset name that a text declares with "CHARSET=", upper case; empty when it declares
// none, "UTF-8" when the name is longer than 24 characters.
std::wstring FindCharset(std::wstring text);

// A content line's name and parameters: the text before its first ":" (the whole line when it
// has none). Parameters are looked for here only: a value may mention anything.
std::wstring NamePartOf(const std::wstring& line);
// The charset a content line's parameters name (FindCharset of its name part).
std::wstring LineCharset(const std::wstring& line);
// A vCalendar or vNote value: the text after the line's first ":" (all of a line without
// one), decoded from quoted-printable by the line's charset when its parameters hold
// ";ENCODING=QUOTED-PRINTABLE" or ";CHARSET=" (as written, in upper case).
std::wstring DecodedValue(const std::wstring& line);

// Writer escaping: a backslash before every ";" and every backslash.
void EscapeValue(std::wstring& value);

// "yyyymmddThhmmssZ" without converting the time; an invalid value gives -1 fields.
std::string FormatVDateTime(const VDateTime& value);
// Reads "%4d%2d%2dT%2d%2d%2dZ" (missing trailing fields are 0); empty text leaves the target
// untouched, fields that make no date mark it invalid.
void ParseVDateTime(const char* text, VDateTime* target);

// Reads up to six numbers as "%4d%2d%2dT%2d%2d%2d" does; returns how many were read.
int ScanVDateFields(const char* text, int fields[6]);

// Joins folded lines (a CR LF and the one blank the fold added, or "=" before the break in a
// quoted-printable property); a CR without LF is an ordinary character. Backslash escapes
// are removed, or with `keepEscapes` left in the line for a reader that first splits a
// structured value at its unescaped ";" (SplitComponents) and then unescapes each part.
void UnfoldLines(const std::wstring& text, CSmartList<StringBuilder>& lines, bool keepEscapes = false);

// A value's parts at each ";" that no backslash escapes; the escapes stay in the parts.
std::vector<std::wstring> SplitComponents(const std::wstring& value);
// A backslash and the character after it give that character; with `lineBreakEscapes`
// (vCard 3.0 and later) "\n" and "\N" give CR LF. A trailing backslash is dropped.
std::wstring UnescapeValue(const std::wstring& value, bool lineBreakEscapes = false);

// The text is one vObject of the kind ("VCARD", "VCALENDAR", ...): its first line is
// "BEGIN:<kind>" and a later line "END:<kind>", lines ending in CR LF (names in any case); the
// END line may go on with characters that are not part of a name ("END:VCARD.").
// A reader refuses anything else: UTF-16, LF-only text or another object's text would give
// an empty record that an update writes over the stored item.
bool IsVObjectOfKind(const std::wstring& text, const std::wstring& kind);
