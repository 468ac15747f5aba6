#pragma once
// Every edit a phone makes to one carried field of a contact, found from the vCard's own field
// table (carried::VCardFields), so a field added to it is edited too: our card without the
// field's line, with its value empty, with a new value; each with the record a store must
// then hold. A slot of a numbered group (two home and two work numbers, three e-mails) left
// out before the group's last closes the group up; the components a phone sends empty when it does not keep them
// (middle name, prefix, suffix, department, office location) stay when sent empty.

#include "convert/carried_fields.h"
#include "convert/vcard/vcard.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

struct CardEdit {
    std::string name;
    std::string text;
    ContactRecord want;
};

namespace cardedits {

inline std::string CardOf(const ContactRecord& record)
{
    VCard writer;
    writer.WriteVObject(const_cast<ContactRecord*>(&record));
    return writer.m_text ? writer.m_text.get() : "";
}

inline std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t from = 0; from < text.size();) {
        const size_t next = text.find("\r\n", from);
        const size_t eol = next == std::string::npos ? text.size() : next + 2;
        lines.push_back(text.substr(from, eol - from));
        from = eol;
    }
    return lines;
}

// `text` without the lines `other` lacks
inline std::string OnlyLinesIn(const std::string& text, const std::string& other)
{
    const std::vector<std::string> keep = LinesOf(other);
    std::string out;
    for (const std::string& line : LinesOf(text))
        if (std::find(keep.begin(), keep.end(), line) != keep.end())
            out += line;
    return out;
}

// The same field in another record of the type.
template <class Record>
void* In(Record& record, const Record& of, const void* field)
{
    return reinterpret_cast<char*>(&record) + (static_cast<const char*>(field) - reinterpret_cast<const char*>(&of));
}

inline bool Named(const char* name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (std::strcmp(n, name) == 0)
            return true;
    return false;
}

inline const std::vector<std::vector<std::wstring ContactRecord::*>>& SlotGroups()
{
    static const std::vector<std::vector<std::wstring ContactRecord::*>> groups = {
        {&ContactRecord::homePhone, &ContactRecord::home2Phone},
        {&ContactRecord::businessPhone, &ContactRecord::business2Phone},
        {&ContactRecord::email1Address, &ContactRecord::email2Address, &ContactRecord::email3Address},
    };
    return groups;
}

inline void ClearDay(PimSystemTime& day) { day = PimSystemTime{}; }

// The edits of every carried field of `stored`, whose fields must all be filled and distinct.
inline std::vector<CardEdit> EditsOf(const ContactRecord& stored)
{
    std::vector<CardEdit> edits;
    const std::string card = CardOf(stored);
    for (const carried::CarriedField& row : carried::VCardFields(stored)) {
        ContactRecord changed = stored;
        void* field = In(changed, stored, row.field);
        std::string sentinel; // the new value as the card writes it, when it is text of its own
        if (row.kind == carried::FieldKind::Day) {
            *static_cast<PimSystemTime*>(field) = PimSystemTime{2011, 11, 0, 11, 0, 0, 0, 0};
            sentinel = "20111111T";
        } else if (std::strcmp(row.name, "gender") == 0) {
            changed.gender = stored.gender == L"MALE" ? L"FEMALE" : L"MALE";
        } else if (std::strcmp(row.name, "selectedMailingAddress") == 0) {
            changed.selectedMailingAddress = stored.selectedMailingAddress == L"home" ? L"business" : L"home";
        } else {
            sentinel = std::string("Zq") + row.name;
            // a name as the card holds it: dots are no part of it
            sentinel.erase(std::remove(sentinel.begin(), sentinel.end(), '.'), sentinel.end());
            *static_cast<std::wstring*>(field) = std::wstring(sentinel.begin(), sentinel.end());
        }
        const std::string edited = CardOf(changed);
        if (edited == card)
            continue; // the card cannot say it: the caller's list of such fields tells

        edits.push_back({std::string(row.name) + ": a new value", edited, changed});

        // without its line: a slot before the group's last is taken as deleted and the rest
        // close up; the last is one the phone may not keep, and stays
        CardEdit without{std::string(row.name) + ": no line", OnlyLinesIn(card, edited), stored};
        for (const auto& group : SlotGroups()) {
            for (size_t i = 0; i + 1 < group.size(); ++i) {
                if (&(stored.*group[i]) != row.field)
                    continue;
                for (size_t j = i; j < group.size(); ++j)
                    without.want.*group[j] = j + 1 < group.size() ? stored.*group[j + 1] : std::wstring();
            }
        }
        edits.push_back(without);

        if (sentinel.empty())
            continue;
        // sent empty: cleared, unless a phone sends it so when it does not keep it
        std::string emptied = edited;
        emptied.replace(emptied.find(sentinel), sentinel.size(), "");
        CardEdit empty{std::string(row.name) + ": sent empty", emptied, stored};
        if (!Named(row.name, {"middleName", "title", "suffix", "department", "officeLocation"})) {
            if (row.kind == carried::FieldKind::Day)
                ClearDay(*static_cast<PimSystemTime*>(In(empty.want, stored, row.field)));
            else
                static_cast<std::wstring*>(In(empty.want, stored, row.field))->clear();
        }
        edits.push_back(empty);
    }
    return edits;
}

} // namespace cardedits
