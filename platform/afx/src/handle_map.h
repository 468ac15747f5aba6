#pragma once
// Temporary wrapper objects for handles that no permanent object owns, one map per thread
// and wrapper type; freed (without touching the handles) by AfxDeleteTempMaps.

#include "afxwin.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace afx {

using TempCleanup = std::function<void()>;
// Registers a map's cleanup for this thread (once per map).
void AddTempCleanup(TempCleanup cleanup);
void RunTempCleanups();

// Binds the next window created on this thread to pWnd while create runs.
void BindNextWindow(CWnd* pWnd, const std::function<void()>& create);

template <class T, class H>
struct TempMap {
    static T* Get(H handle)
    {
        auto& map = Map();
        auto it = map.find(handle);
        if (it != map.end())
            return it->second.get();
        auto object = std::make_unique<T>();
        Bind(*object, handle);
        T* p = object.get();
        map.emplace(handle, std::move(object));
        return p;
    }
    // The wrappers give their handles back before they go, also when the thread ends.
    struct Owned : std::unordered_map<H, std::unique_ptr<T>> {
        ~Owned()
        {
            for (auto& entry : *this)
                Unbind(*entry.second);
        }
    };
    static Owned& Map()
    {
        thread_local Owned map;
        thread_local bool registered = false;
        if (!registered) {
            registered = true;
            AddTempCleanup([] { Clear(); });
        }
        return map;
    }
    static void Clear()
    {
        auto& map = Map();
        for (auto& entry : map)
            Unbind(*entry.second);
        map.clear();
    }
    static void Bind(CWnd& w, HWND h) { w.m_hWnd = h; }
    static void Unbind(CWnd& w) { w.m_hWnd = nullptr; }
    template <class G> static void Bind(G& g, H h) { g.Attach(h); }
    template <class G> static void Unbind(G& g) { g.Detach(); }
};

} // namespace afx
