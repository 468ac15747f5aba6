/*
 * Runtime class information works on two chains: each record's base pointer, walked by the kind
 * tests, and one process-wide list, walked by name lookups under a lock. Store writes a class to
 * an archive as schema, length and name, and Load reads them back in that order and finds the
 * record through FromName. A class can be found by name only after an AFX_CLASSINIT has been
 * constructed for it.
 */
#include "afx.h"

#include <cstring>
#include <mutex>

namespace {

// Serialisable classes by name; filled by static initialisers before main.
CRuntimeClass*& ClassList()
{
    static CRuntimeClass* head = nullptr;
    return head;
}

std::mutex& ClassListLock()
{
    // Built on first use, so a static initialiser in another source file can register its class
    // whatever order the files start in.
    static std::mutex lock;
    return lock;
}

} // namespace

CRuntimeClass CObject::classCObject = {"CObject", int(sizeof(CObject)), AFX_NO_SCHEMA, nullptr, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

void CObject::Serialize(CArchive&) {}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != AFX_NO_SCHEMA; }

CObject* CRuntimeClass::CreateObject() const
{
    if (!m_pfnCreateObject)
        return nullptr;
    return m_pfnCreateObject();
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const
{
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == pBaseClass)
            return TRUE;
    return FALSE;
}

// New records go to the front of the list, so of two classes with the same name the one registered
// last is found.
CRuntimeClass* CRuntimeClass::FromName(const char* lpszClassName)
{
    if (!lpszClassName)
        return nullptr;
    std::lock_guard<std::mutex> guard(ClassListLock());
    for (CRuntimeClass* c = ClassList(); c; c = c->m_pNextClass)
        if (std::strcmp(c->m_lpszClassName, lpszClassName) == 0)
            return c;
    return nullptr;
}

CRuntimeClass* CRuntimeClass::FromName(const wchar_t* lpszClassName)
{
    if (!lpszClassName)
        return nullptr;
    CStringA narrow(lpszClassName);
    return FromName(narrow.GetString());
}

CObject* CRuntimeClass::CreateObject(const char* lpszClassName)
{
    CRuntimeClass* c = FromName(lpszClassName);
    return c ? c->CreateObject() : nullptr;
}

void CRuntimeClass::Store(CArchive& ar) const
{
    WORD length = WORD(std::strlen(m_lpszClassName));
    ar << WORD(m_wSchema);
    ar << length;
    ar.Write(m_lpszClassName, length);
}

CRuntimeClass* CRuntimeClass::Load(CArchive& ar, UINT* pwSchemaNum)
{
    WORD schema = 0;
    WORD length = 0;
    ar >> schema >> length;
    // class names are identifiers; anything longer is not one of ours
    char name[64];
    // The length is tested before the read so that the name and its terminator fit: 63 characters
    // pass, 64 do not.
    if (length >= sizeof name || ar.Read(name, length) != length)
        return nullptr;
    name[length] = 0;
    // The schema is handed out before the lookup, so the caller has it even when the class is
    // unknown.
    if (pwSchemaNum)
        *pwSchemaNum = schema;
    return FromName(name);
}

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* pNewClass)
{
    std::lock_guard<std::mutex> guard(ClassListLock());
    pNewClass->m_pNextClass = ClassList();
    ClassList() = pNewClass;
}
