#pragma once
// Who keeps a device or service of the document past the message that gave it, and how it
// learns that the object has left the document.
//
// Only CQXDocumentModel frees a CDevice or CService it holds. Removing one unlinks it at once
// and tells every registered holder; the object itself stays readable until the document frees
// it from the outermost message loop (ReleaseRemoved), so a handler further up the stack that
// still has the pointer reads no freed memory. A holder drops its pointer when told, and finds
// a device again by its address (FindDevice) rather than keeping one across a prompt.

class CDevice;
class CService;

class IQXModelHolder {
public:
    // The device, with its services, has left the document.
    virtual void OnDeviceRemoved(CDevice* device) = 0;
    // One service has left its device (the device stays).
    virtual void OnServiceRemoved(CService* service) { (void)service; }

protected:
    ~IQXModelHolder() = default;
};

// Holders are registered for the life of the program's parts that keep such pointers; the
// registry is process-wide, as the document may be created after them.
void AddModelHolder(IQXModelHolder* holder);
void RemoveModelHolder(IQXModelHolder* holder);
