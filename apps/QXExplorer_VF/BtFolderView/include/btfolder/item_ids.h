#pragma once
// Item identifiers of the Bluetooth folder. An element is
//   offset 0  uint16 cb    2 x (name units) + 9, so always odd
//   offset 2  uint32 kind  1 container, 2 leaf
//   offset 6  UTF-16 name with its terminator, then one pad byte
// A list is elements one after another, ended by a zero cb; the lists made here carry one
// extra zero byte after that terminator (allocation = sum of cb + 3). Elements start at odd
// offsets, so every field is read as bytes.
//
// Lists come back from Explorer's shortcuts and history, so every reader is bounded: a list
// is read as a view of known extent, an element is taken only when its whole cb lies inside
// the list, a cb below 9 ends the list, names end at their zero or at cb - 1.

#include <cstddef>
#include <cstdint>
#include <string>

namespace btfolder {

constexpr uint32_t kKindContainer = 1;
constexpr uint32_t kKindLeaf = 2;
constexpr size_t kElementHeader = 6;   // cb and kind
constexpr size_t kMinElementSize = 9;  // an empty name
constexpr size_t kPathTextUnits = 520; // callers' path buffers
constexpr size_t kNameUnits = 260;     // callers' name buffers
constexpr int kNoServiceClass = 9;

// Where lists are allocated: the shell's task allocator in Explorer.
struct ItemAllocator {
    virtual ~ItemAllocator() = default;
    virtual void* Alloc(size_t bytes) = 0;
    virtual void Free(void* block) = 0;
};

// A list of known extent: `size` bytes from `data` may be read and no more.
struct ItemListView {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The extent of a list whose terminator the caller vouches for (one Explorer handed over, or
// one we allocated): the elements' cb up to and including the 2-byte zero.
size_t TrustedListExtent(const void* list);

// One element read out of a view; `valid` false for none, the terminator or a malformed one.
struct ElementView {
    bool valid = false;
    size_t offset = 0; // in the list
    uint16_t cb = 0;
    uint32_t kind = 0;
};

ElementView FirstElement(ItemListView list);
ElementView NextElement(ItemListView list, const ElementView& element);
ElementView LastElement(ItemListView list);
size_t ElementCount(ItemListView list);
// The name, ended at its zero or at cb - 1, cut at `maxUnits` - 1 units.
std::wstring ElementName(ItemListView list, const ElementView& element, size_t maxUnits = kNameUnits);
// The names joined with "\", cut at kPathTextUnits - 1 units.
std::wstring PathText(ItemListView list);
// Service class: the decimal number after the first "@" of the last element's name; 9 when
// there is no element, no "@" or an empty name.
int ServiceClassOf(ItemListView list);
int ServiceClassOfName(const std::wstring& name);
// The part of a service element's name before its first "@".
std::wstring ServiceDisplayName(const std::wstring& name);
bool ContainsBackslash(const std::wstring& text);

// The folder level of a path text (Part of the folder object and the menu).
enum class FolderLevel { Root = 0, Device = 1, FileTransfer = 2 };
FolderLevel LevelOfPath(const std::wstring& pathText);

// The item-identifier manager: makes, copies and joins lists with its allocator. Lists are
// passed as their first byte; every list passed in is one the caller vouches for.
class CPidlMgr {
public:
    explicit CPidlMgr(ItemAllocator& allocator) : allocator_(allocator) {}

    uint8_t* CreateElement(uint32_t kind, const std::wstring& name);
    static const uint8_t* GetNextElement(const uint8_t* element);
    static const uint8_t* GetLastElement(const uint8_t* list);
    static bool IsSingle(const uint8_t* element);
    static const uint8_t* GetKindAddress(const uint8_t* element);
    static size_t GetSize(const uint8_t* list);
    uint8_t* Copy(const uint8_t* list);
    uint8_t* CopyFirst(const uint8_t* list, size_t count);
    uint8_t* Concatenate(const uint8_t* a, const uint8_t* b);
    static uint32_t GetKind(const uint8_t* list);
    static std::wstring GetName(const uint8_t* element);
    static std::wstring GetPathText(const uint8_t* list);
    static int GetServiceClass(const uint8_t* list);
    void Free(const void* list);

    static ItemListView View(const uint8_t* list) { return {list, list ? TrustedListExtent(list) : 0}; }

private:
    uint8_t* Allocate(size_t bytes);
    ItemAllocator& allocator_;
};

// "XX:XX:XX:XX:XX:XX", the sixth byte first, upper-case digits.
std::wstring FormatAddressText(const uint8_t address[6]);

} // namespace btfolder
