#pragma once
// NoteRecord to vNote text and back.

#include "convert/iconvert.h"
#include "records/note_record.h"

class VNotes : public IConvert {
public:
    VNotes() = default;
    explicit VNotes(const char* text) { LoadText(text, 1); }

    // record: a NoteRecord. Leaves the vNote in m_text; 1.
    int WriteVObject(void* record) override;
    // record: a cleared NoteRecord; sets body and categories only; 1, or 0 with the record
    // untouched when the text is not one vNote.
    int ReadVObject(void* record) override;
};
