/*
 * Reads and builds item lists: chains of elements, each with a 16-bit byte count cb, a 32-bit kind
 * and a name, closed by a zero cb. The free functions walk a list of known size through ElementAt,
 * which checks each element against that size, and the path texts, service classes and folder
 * levels are derived from that walk. CPidlMgr works on raw pointers and hands out zeroed blocks
 * from its allocator, which go back through Free. Its blocks are one byte longer than the list
 * with its terminator, and the size arithmetic of copying and joining depends on that.
 */
#include "btfolder/item_ids.h"

#include "byte_layout.h"

#include <cstring>

namespace btfolder {

// Has no size to check against, so the list must be non-null and closed by a zero cb. The two
// bytes of that terminator are counted: one element of 13 bytes gives 15.
size_t TrustedListExtent(const void* list)
{
    const uint8_t* p = static_cast<const uint8_t*>(list);
    size_t offset = 0;
    while (uint16_t cb = bytes::ReadLE16(p + offset))
        offset += cb;
    return offset + 2;
}

namespace {

ElementView ElementAt(ItemListView list, size_t offset)
{
    ElementView e;
    if (!list.data || offset + 2 > list.size)
        return e;
    const uint16_t cb = bytes::ReadLE16(list.data + offset);
    // a cb too small for its own header, or running past the list, ends the list
    if (cb < kMinElementSize || cb > list.size - offset)
        return e;
    e.valid = true;
    e.offset = offset;
    e.cb = cb;
    e.kind = bytes::ReadLE32(list.data + offset + 2);
    return e;
}

} // namespace

ElementView FirstElement(ItemListView list) { return ElementAt(list, 0); }

// An invalid element has an invalid successor, so a walk that has ended stays ended.
ElementView NextElement(ItemListView list, const ElementView& element)
{
    return element.valid ? ElementAt(list, element.offset + element.cb) : ElementView{};
}

// Stays invalid for an empty list; in a damaged one it is the last element before the damage.
ElementView LastElement(ItemListView list)
{
    ElementView last;
    for (ElementView e = FirstElement(list); e.valid; e = NextElement(list, e))
        last = e;
    return last;
}

size_t ElementCount(ItemListView list)
{
    size_t n = 0;
    for (ElementView e = FirstElement(list); e.valid; e = NextElement(list, e))
        ++n;
    return n;
}

// maxUnits counts room for a terminator, so at most maxUnits - 1 characters are returned. A zero
// unit ends the name earlier.
std::wstring ElementName(ItemListView list, const ElementView& element, size_t maxUnits)
{
    std::wstring name;
    if (!element.valid || maxUnits == 0)
        return name;
    const uint8_t* p = list.data + element.offset + kElementHeader;
    // the name's bytes end before the pad byte at cb - 1
    const size_t units = (element.cb - 1 - kElementHeader) / 2;
    for (size_t i = 0; i < units && name.size() + 1 < maxUnits; ++i) {
        const uint16_t unit = bytes::ReadLE16(p + 2 * i);
        if (!unit)
            break;
        name.push_back(wchar_t(unit));
    }
    return name;
}

std::wstring PathText(ItemListView list)
{
    std::wstring path;
    for (ElementView e = FirstElement(list); e.valid; e = NextElement(list, e)) {
        // Offset 0 marks the first element, so the separator goes between names and not in front
        // of the path.
        if (e.offset)
            path.push_back(L'\\');
        path += ElementName(list, e, kPathTextUnits);
        if (path.size() >= kPathTextUnits - 1) {
            path.resize(kPathTextUnits - 1);
            break;
        }
    }
    return path;
}

// Reads the number behind the first '@': "x@-12a" gives -12 and "x@" gives 0, while a name without
// '@' gives kNoServiceClass.
int ServiceClassOfName(const std::wstring& name)
{
    const size_t at = name.find(L'@');
    if (name.empty() || at == std::wstring::npos)
        return kNoServiceClass;
    // a signed decimal number; reading stops at the first non-digit
    size_t i = at + 1;
    bool negative = false;
    if (i < name.size() && (name[i] == L'-' || name[i] == L'+'))
        negative = name[i++] == L'-';
    int64_t value = 0;
    for (; i < name.size() && name[i] >= L'0' && name[i] <= L'9'; ++i) {
        value = value * 10 + (name[i] - L'0');
        // Held at the limit after each digit, so the next multiplication by ten cannot overflow 64
        // bits however long the number is.
        if (value > INT32_MAX)
            value = INT32_MAX;
    }
    return int(negative ? -value : value);
}

int ServiceClassOf(ItemListView list)
{
    const ElementView last = LastElement(list);
    return last.valid ? ServiceClassOfName(ElementName(list, last)) : kNoServiceClass;
}

// Without an '@' find returns npos, and substr then keeps the whole name.
std::wstring ServiceDisplayName(const std::wstring& name) { return name.substr(0, name.find(L'@')); }

bool ContainsBackslash(const std::wstring& text) { return text.find(L'\\') != std::wstring::npos; }

FolderLevel LevelOfPath(const std::wstring& pathText)
{
    if (pathText.empty())
        return FolderLevel::Root;
    return ContainsBackslash(pathText) ? FolderLevel::FileTransfer : FolderLevel::Device;
}

// The zero fill matters: the methods below rely on it for the list's terminator and the spare
// byte, and do not write them.
uint8_t* CPidlMgr::Allocate(size_t bytes)
{
    auto* block = static_cast<uint8_t*>(allocator_.Alloc(bytes));
    if (block)
        std::memset(block, 0, bytes);
    return block;
}

uint8_t* CPidlMgr::CreateElement(uint32_t kind, const std::wstring& name)
{
    // cb is computed in 16 bits, as every reader of the list expects
    const uint16_t cb = uint16_t(2 * name.size() + 9);
    // Two of the extra bytes are the closing zero cb and the third is the spare one that GetSize
    // counts. A name of two characters has cb 13 and a block of 16.
    uint8_t* list = Allocate(size_t(cb) + 3);
    if (!list)
        return nullptr;
    bytes::WriteLE16(list, cb);
    bytes::WriteLE32(list + 2, kind);
    const size_t room = cb > kElementHeader + 1 ? (cb - kElementHeader - 1) / 2 : 0;
    for (size_t i = 0; i < name.size() && i < room; ++i)
        bytes::WriteLE16(list + kElementHeader + 2 * i, uint16_t(name[i]));
    return list;
}

const uint8_t* CPidlMgr::GetNextElement(const uint8_t* element)
{
    return element ? element + bytes::ReadLE16(element) : nullptr;
}

// Needs a non-null element. An empty list also answers true, since a cb of zero leads back to the
// terminator itself.
bool CPidlMgr::IsSingle(const uint8_t* element) { return bytes::ReadLE16(GetNextElement(element)) == 0; }

// The result points into the caller's list and must not be freed by itself.
const uint8_t* CPidlMgr::GetLastElement(const uint8_t* list)
{
    if (!list || !bytes::ReadLE16(list))
        return nullptr;
    const ElementView last = LastElement(View(list));
    return last.valid ? list + last.offset : nullptr;
}

const uint8_t* CPidlMgr::GetKindAddress(const uint8_t* element) { return element ? element + 2 : nullptr; }

size_t CPidlMgr::GetSize(const uint8_t* list) { return list ? TrustedListExtent(list) + 1 : 0; }

uint8_t* CPidlMgr::Copy(const uint8_t* list)
{
    if (!list)
        return nullptr;
    const size_t size = GetSize(list);
    uint8_t* copy = Allocate(size);
    // The last byte is left out because Allocate has already zeroed it.
    if (copy)
        std::memcpy(copy, list, size - 1);
    return copy;
}

// A count of 0 gives an empty list, and a count beyond the end copies all elements. The copy gets
// its own terminator from the zeroed block.
uint8_t* CPidlMgr::CopyFirst(const uint8_t* list, size_t count)
{
    if (!list)
        return nullptr;
    const ItemListView view = View(list);
    size_t end = 0;
    size_t n = 0;
    for (ElementView e = FirstElement(view); e.valid && n < count; e = NextElement(view, e), ++n)
        end = e.offset + e.cb;
    uint8_t* copy = Allocate(end + 3);
    if (copy)
        std::memcpy(copy, list, end);
    return copy;
}

uint8_t* CPidlMgr::Concatenate(const uint8_t* a, const uint8_t* b)
{
    if (!a || !b)
        return Copy(a ? a : b);
    const size_t sa = GetSize(a), sb = GetSize(b);
    // Each size holds 3 bytes beyond its elements, and only one such tail is wanted. Elements of
    // 13 and 15 bytes have sizes 16 and 18, and the joined block has 31.
    uint8_t* joined = Allocate(sa + sb - 3);
    if (!joined)
        return nullptr;
    std::memcpy(joined, a, sa - 3);
    // Starts over the place of the first list's terminator, so the walk runs straight on into the
    // second list.
    std::memcpy(joined + sa - 3, b, sb - 1);
    return joined;
}

uint32_t CPidlMgr::GetKind(const uint8_t* list)
{
    const ElementView last = LastElement(View(list));
    return last.valid ? last.kind : 0;
}

std::wstring CPidlMgr::GetName(const uint8_t* element)
{
    if (!element)
        return {};
    const ItemListView view = View(element);
    return ElementName(view, FirstElement(view));
}

std::wstring CPidlMgr::GetPathText(const uint8_t* list) { return list ? PathText(View(list)) : std::wstring(); }

int CPidlMgr::GetServiceClass(const uint8_t* list) { return list ? ServiceClassOf(View(list)) : kNoServiceClass; }

void CPidlMgr::Free(const void* list)
{
    if (list)
        allocator_.Free(const_cast<void*>(list));
}

// The bytes are stored lowest first, so the text starts from address[5]: a value of 0x1F there
// gives the leading "1F:".
std::wstring FormatAddressText(const uint8_t address[6])
{
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text;
    for (int i = 5; i >= 0; --i) {
        text.push_back(kDigits[address[i] >> 4]);
        text.push_back(kDigits[address[i] & 0xF]);
        if (i)
            text.push_back(L':');
    }
    return text;
}

} // namespace btfolder
