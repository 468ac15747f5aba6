// Reads arbitrary bytes as the main program's archive: devices, services and settings pages.
#include "qx_document_model.h"
#include "qx_service_tables.h"

#include <cstddef>
#include <cstdint>

namespace {

class FuzzModel : public CQXDocumentModel {
public:
    ~FuzzModel() override { DeleteModelContents(); }

protected:
    void SendHint(LPARAM, CObject*) override {}
    void NotifySelectionChanged(WPARAM, LPARAM) override {}
    void ReportArchiveError(CException*) override {}
};

bool Offered(bool, const wchar_t*, DWORD& value)
{
    value = 1;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        SetServiceValueReader(&Offered);
        LoadServerServiceTable();
        LoadClientServiceTable();
        AssignSettingsPageIndices();
        return true;
    }();
    (void)ready;
    FuzzModel model;
    CMemFile file(data, UINT(size));
    try {
        CArchive ar(&file, CArchive::load);
        model.SerializeModel(ar);
    } catch (CException* e) {
        e->Delete();
    }
    return 0;
}
