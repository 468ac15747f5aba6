#pragma once
// ContactRecord to vCard 2.1 text and back. The writer's dialect is fixed: bare type words,
// quoted-printable UTF-8 only for values that are not 7-bit text without line breaks, no
// folding. The reader also takes vCard 3.0: grouped properties, parameters in any case,
// ISO dates and "\n" line breaks.

#include "convert/iconvert.h"
#include "records/contact_record.h"

class VCard : public IConvert {
public:
    VCard() = default;
    // Loads and unfolds the text; a 3.0 or 4.0 card's "\n" escapes become line breaks, and
    // every line loses its group prefix ("item1.EMAIL" is read as "EMAIL").
    explicit VCard(const char* text);

    // record: a ContactRecord. Leaves the card in m_text; 1.
    int WriteVObject(void* record) override;
    // record: a freshly constructed ContactRecord; fields the card does not carry keep
    // their values; 1, or 0 with the record untouched when the text is not one vCard.
    int ReadVObject(void* record) override;

private:
    bool m_lineBreakEscapes = false; // a 3.0 or 4.0 card: "\n" is a line break
};
