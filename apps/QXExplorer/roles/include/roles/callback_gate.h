#pragma once
// The stack's callbacks reach a role's object through a key (its channel or handler). The gate
// counts the callbacks inside each open key, so that a role torn down can close its key and
// know that no callback still runs inside the object, nor will enter it.
//
// A role's teardown: deregister the channel from the stack (nothing new is delivered), then
// Close its key (what was already delivered has left), then free the object.

#include <condition_variable>
#include <map>
#include <mutex>

namespace qxroles {

class CallbackGate {
public:
    // Held by a callback while it runs inside the key's object.
    class Pass {
    public:
        Pass(CallbackGate& gate, const void* key);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return entered_; }
        // The object the key was opened with.
        void* Object() const { return object_; }

    private:
        CallbackGate& gate_;
        const void* key_;
        const void* outer_;
        void* object_ = nullptr;
        bool entered_;
    };

    void Open(const void* key, void* object = nullptr);
    // Returns once no callback is inside the key, answering messages sent to this thread while
    // it waits; from inside one of the key's own callbacks it returns at once.
    void Close(const void* key);
    bool IsOpen(const void* key);

private:
    std::mutex lock_;
    std::condition_variable left_;
    std::map<const void*, void*> open_;
    std::map<const void*, int> inside_;
    // the key whose object the current thread's innermost callback runs in
    static thread_local const void* current_;
};

// The gate of the roles' stack channels.
CallbackGate& RoleChannels();

} // namespace qxroles
