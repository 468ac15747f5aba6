// Identifier lists as Explorer hands them back from shortcuts and history: every reader over
// arbitrary bytes of known extent.
#include "btfolder/display_name.h"
#include "btfolder/item_compare.h"
#include "btfolder/item_ids.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Texts : btfolder::TextSource {
    std::wstring Text(unsigned) const override { return L"Lumeway"; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace btfolder;
    const size_t half = size / 2;
    const ItemListView a{data, half}, b{data + half, size - half};
    (void)ElementCount(a);
    (void)PathText(a);
    (void)ServiceClassOf(b);
    (void)CompareIds(a, b);
    for (ElementView e = FirstElement(b); e.valid; e = NextElement(b, e))
        (void)ElementName(b, e, 3);
    static CQXExplorerDoc doc;
    static Texts texts;
    std::wstring name;
    for (uint32_t flags : {0u, 1u, 0x4000u})
        (void)DisplayNameOf(a, b, flags, &doc, texts, name);
    return 0;
}
