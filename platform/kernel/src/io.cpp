/*
 * Keeps device interfaces, registry values and files in memory, in maps of the shared State that
 * are read and written under its lock. Drivers fill them through the km calls, and the test
 * getters hand back copies that can be read without the lock. Interface calls look their record up
 * by the name that registration produced, and file contents are found by path. The caller token is
 * the exception to the shared state: it belongs to the thread.
 */
#include "state.h"

#include "text_convert.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace km {

using namespace detail;

namespace test {
std::string Utf8(const char16_t* text, size_t units) { return text::WideToUtf8(std::wstring(text, text + units)); }
} // namespace test

namespace {

// Counts the 16-bit units before the terminator; the text must not be null.
size_t Units(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// Goes by the stored length, because registration writes no terminator.
std::string Name(const InterfaceName* name) { return test::Utf8(name->text, name->length); }

// Changed only under the State lock; it keeps names distinct when the same device registers the
// same type twice.
int counter = 0;

} // namespace

NTSTATUS RegisterDeviceInterface(DeviceObject* pdo, const Guid& type, InterfaceName* name)
{
    State& s = Global();
    std::lock_guard<std::mutex> guard(s.lock);
    char text[96];
    // With data1 equal to 0x1234 and a counter of 2 before the call, the name ends in
    // #3#{00001234}.
    std::snprintf(text, sizeof text, "\\??\\BTHENUM#%p#%d#{%08x}", static_cast<void*>(pdo), ++counter, type.data1);
    size_t n = std::strlen(text);
    for (size_t i = 0; i < n; ++i)
        name->text[i] = char16_t(text[i]);
    name->length = uint16_t(n);
    // The record starts disabled and without values, so disabling it before it was ever enabled is
    // refused by SetDeviceInterfaceState.
    s.interfaces[text] = test::InterfaceRecord{type, false, {}, {}};
    return STATUS_SUCCESS;
}

NTSTATUS SetDeviceInterfaceState(const InterfaceName* name, bool enable)
{
    State& s = Global();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.interfaces.find(Name(name));
    if (it == s.interfaces.end())
        return STATUS_NOT_FOUND;
    if (it->second.enabled == enable)
        return STATUS_INVALID_DEVICE_STATE;
    it->second.enabled = enable;
    return STATUS_SUCCESS;
}

NTSTATUS SetInterfaceValueText(const InterfaceName* name, const char16_t* value, const char16_t* text)
{
    State& s = Global();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.interfaces.find(Name(name));
    if (it == s.interfaces.end())
        return STATUS_NOT_FOUND;
    it->second.textValues[test::Utf8(value, Units(value))] = test::Utf8(text, Units(text));
    return STATUS_SUCCESS;
}

NTSTATUS SetInterfaceValueDword(const InterfaceName* name, const char16_t* value, uint32_t number)
{
    State& s = Global();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.interfaces.find(Name(name));
    if (it == s.interfaces.end())
        return STATUS_NOT_FOUND;
    it->second.dwordValues[test::Utf8(value, Units(value))] = number;
    return STATUS_SUCCESS;
}

NTSTATUS SetDeviceKeyText(DeviceObject* pdo, const char16_t* value, const char16_t* text)
{
    State& s = Global();
    std::lock_guard<std::mutex> guard(s.lock);
    // Needs no registration first: the device's map is created by its first value, and a repeated
    // value name overwrites the old text.
    s.deviceKeys[pdo][test::Utf8(value, Units(value))] = test::Utf8(text, Units(text));
    return STATUS_SUCCESS;
}

// ---- callers and files
struct CallerContext {
    int token;
};

namespace {
// Belongs to the calling thread, so a work item on a worker thread doesn't see the token set by
// the test's thread. A driver has to capture the caller before it hands the work over.
thread_local int callerToken = 0;
} // namespace

CallerContext* CaptureCaller()
{
    auto* caller = static_cast<CallerContext*>(AllocatePool(sizeof(CallerContext), PoolTag('C', 'a', 'l', 'r')));
    if (caller)
        caller->token = callerToken;
    return caller;
}

void ReleaseCaller(CallerContext* caller)
{
    if (caller)
        FreePool(caller);
}

// A handle holds just the path, so two handles to one path append to the same bytes.
struct File {
    std::string path;
};

// The attempt is recorded before the failure switch is looked at, so a test sees refused creates
// too. On each failure `file` stays null and there is nothing to close.
NTSTATUS CreateFile(const FileCreate& request, File** file)
{
    *file = nullptr;
    if (spinLocksHeld)
        Violation("a file created under a spin lock");
    State& s = Global();
    std::string path = test::Utf8(request.ntPath, Units(request.ntPath));
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // The token is copied out as a number, so it can be read after the caller context is
        // released.
        test::CreateRecord record{path, request, request.asCaller ? request.asCaller->token : 0};
        // The path text is already in the record, and the request's pointer may not outlive this
        // call.
        record.options.ntPath = nullptr;
        s.creates.push_back(record);
        if (s.failCreate)
            return STATUS_ACCESS_DENIED;
        // Other dispositions leave existing contents alone, and a new path then enters the map
        // with its first append.
        if (request.disposition == FileOverwriteIf)
            s.files[path].clear();
    }
    auto* created = static_cast<File*>(AllocatePool(sizeof(File), PoolTag('F', 'i', 'l', 'e')));
    if (!created)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Pool memory is raw and File holds a std::string, so it is constructed in place; CloseFile
    // runs the destructor by hand before freeing the pool block.
    new (created) File{path};
    *file = created;
    return STATUS_SUCCESS;
}

NTSTATUS AppendToFile(File* file, const void* data, uint32_t length)
{
    State& s = Global();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.failWrite)
        return STATUS_ACCESS_DENIED;
    auto& bytes = s.files[file->path];
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
    return STATUS_SUCCESS;
}

void CloseFile(File* file)
{
    file->~File();
    FreePool(file);
}

namespace test {

std::map<std::string, InterfaceRecord> Interfaces()
{
    std::lock_guard<std::mutex> guard(Global().lock);
    return Global().interfaces;
}

std::map<std::string, std::string> DeviceKeyValues(DeviceObject* pdo)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    // Asking for a device without values adds an empty map for it and returns that.
    return Global().deviceKeys[pdo];
}

std::vector<CreateRecord> FileCreates()
{
    std::lock_guard<std::mutex> guard(Global().lock);
    return Global().creates;
}

std::map<std::string, std::vector<uint8_t>> Files()
{
    std::lock_guard<std::mutex> guard(Global().lock);
    return Global().files;
}

void FailFileCreate(bool fail)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    Global().failCreate = fail;
}

void FailFileWrite(bool fail)
{
    std::lock_guard<std::mutex> guard(Global().lock);
    Global().failWrite = fail;
}

void SetCallerToken(int token) { callerToken = token; }

} // namespace test
} // namespace km
