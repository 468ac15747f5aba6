#pragma once
// Run-time classes: every framework object knows its class record, which names the class,
// links to its base, creates instances of dynamically creatable classes and carries the
// schema of serialisable ones. Serialisable classes are listed by name for archive reading.

#include "afx/types.h"

class CArchive;
class CObject;

// Schema of a class that is dynamic but not serialisable.
constexpr UINT AFX_NO_SCHEMA = 0xFFFF;
// Or'd into a schema: the class reads older schemas itself (CArchive::GetObjectSchema).
constexpr UINT VERSIONABLE_SCHEMA = 0x80000000;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;
    CRuntimeClass* m_pNextClass; // chain of serialisable classes

    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;

    // Serialisable classes by name (nullptr when unknown).
    static CRuntimeClass* FromName(const char* lpszClassName);
    static CRuntimeClass* FromName(const wchar_t* lpszClassName);
    static CObject* CreateObject(const char* lpszClassName);

    // The class record of the persistent-object format: schema, name length, name.
    void Store(CArchive& ar) const;
    static CRuntimeClass* Load(CArchive& ar, UINT* pwSchemaNum);
};

// Adds a serialisable class to the by-name list; run by IMPLEMENT_SERIAL at start-up.
struct AFX_CLASSINIT {
    explicit AFX_CLASSINIT(CRuntimeClass* pNewClass);
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const {}

    BOOL IsKindOf(const CRuntimeClass* pClass) const;
    BOOL IsSerializable() const;

    static CRuntimeClass classCObject;
    static CRuntimeClass* GetThisClass() { return &classCObject; }

protected:
    CObject() = default;

private:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                                                        \
public:                                                                                    \
    static CRuntimeClass class##class_name;                                                \
    static CRuntimeClass* GetThisClass() { return &class##class_name; }                    \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                      \
    DECLARE_DYNAMIC(class_name)                                                            \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name)                                                         \
    DECLARE_DYNCREATE(class_name)                                                          \
    friend CArchive& operator>>(CArchive& ar, class_name*& pOb);

#define AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)           \
    CRuntimeClass class_name::class##class_name = {                                        \
        #class_name, int(sizeof(class class_name)), wSchema, pfnNew,                       \
        RUNTIME_CLASS(base_class_name), nullptr};                                          \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                     \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, AFX_NO_SCHEMA, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                   \
    CObject* class_name::CreateObject() { return new class_name; }                         \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, AFX_NO_SCHEMA,                 \
                               class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                             \
    CObject* class_name::CreateObject() { return new class_name; }                         \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema,                       \
                               class_name::CreateObject)                                   \
    static const AFX_CLASSINIT _init_##class_name(RUNTIME_CLASS(class_name));             \
    CArchive& operator>>(CArchive& ar, class_name*& pOb)                                   \
    {                                                                                      \
        pOb = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));          \
        return ar;                                                                         \
    }

// Templates' and abstract classes' run-time classes: the class must not be instantiated.
#define IMPLEMENT_DYNAMIC_T(class_name, base_class_name) IMPLEMENT_DYNAMIC(class_name, base_class_name)

template <class T>
T* AfxDynamicDownCast(CObject* pObject)
{
    return pObject && pObject->IsKindOf(T::GetThisClass()) ? static_cast<T*>(pObject) : nullptr;
}
#define DYNAMIC_DOWNCAST(class_name, object) AfxDynamicDownCast<class_name>(object)
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))
