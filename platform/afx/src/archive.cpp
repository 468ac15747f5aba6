#include "afx.h"

#include <cstring>

namespace {

constexpr WORD kNullTag = 0;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
constexpr DWORD kBigClassTag = 0x80000000;
constexpr WORD kBigObjectTag = 0x7FFF;
constexpr DWORD kMaxMapCount = 0x3FFFFFFE;

} // namespace

CArchive::CArchive(CFile* pFile, UINT nMode, int nBufSize, void*)
    : m_pFile(pFile), m_nMode(nMode), m_buffer(size_t(nBufSize < 128 ? 128 : nBufSize))
{
    m_loadArray.push_back({nullptr, nullptr, 0});
}

void CArchive::Fail(int cause) const
{
    AfxThrowArchiveException(cause, m_pFile ? m_pFile->GetFilePath().GetString() : nullptr);
}

CArchive::~CArchive()
{
    if (!m_closed) {
        if (m_nMode & bNoFlushOnDelete)
            Abort();
        else
            try {
                Close();
            } catch (CException* e) {
                e->Delete();
            }
    }
}

UINT CArchive::GetObjectSchema()
{
    UINT schema = m_nObjectSchema;
    m_nObjectSchema = UINT(-1);
    return schema;
}

void CArchive::Write(const void* lpBuf, UINT nMax)
{
    if (IsLoading())
        Fail(CArchiveException::readOnly);
    const BYTE* p = static_cast<const BYTE*>(lpBuf);
    while (nMax > 0) {
        if (m_filled == m_buffer.size())
            Flush();
        size_t n = std::min(size_t(nMax), m_buffer.size() - m_filled);
        std::memcpy(m_buffer.data() + m_filled, p, n);
        m_filled += n;
        p += n;
        nMax -= UINT(n);
    }
}

void CArchive::FillBuffer()
{
    m_readPos = 0;
    m_filled = m_pFile->Read(m_buffer.data(), UINT(m_buffer.size()));
}

UINT CArchive::Read(void* lpBuf, UINT nMax)
{
    if (IsStoring())
        Fail(CArchiveException::writeOnly);
    BYTE* p = static_cast<BYTE*>(lpBuf);
    UINT done = 0;
    while (done < nMax) {
        if (m_readPos == m_filled) {
            FillBuffer();
            if (m_filled == 0)
                break;
        }
        size_t n = std::min(size_t(nMax - done), m_filled - m_readPos);
        std::memcpy(p + done, m_buffer.data() + m_readPos, n);
        m_readPos += n;
        done += UINT(n);
    }
    return done;
}

void CArchive::Flush()
{
    if (IsStoring()) {
        if (m_filled)
            m_pFile->Write(m_buffer.data(), UINT(m_filled));
        m_filled = 0;
        m_pFile->Flush();
    } else if (m_readPos != m_filled) {
        // give unread bytes back to the file
        m_pFile->Seek(-LONGLONG(m_filled - m_readPos), CFile::current);
        m_readPos = m_filled = 0;
    }
}

void CArchive::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (IsStoring() && m_filled)
        m_pFile->Write(m_buffer.data(), UINT(m_filled));
    m_filled = 0;
    m_pFile = nullptr;
}

void CArchive::Abort()
{
    m_closed = true;
    m_filled = 0;
    m_pFile = nullptr;
}

CArchive& CArchive::PutLE(uint64_t v, int bytes)
{
    BYTE raw[8];
    for (int i = 0; i < bytes; ++i)
        raw[i] = BYTE(v >> (8 * i));
    Write(raw, UINT(bytes));
    return *this;
}

CArchive& CArchive::Get(void* p, UINT n)
{
    if (Read(p, n) != n)
        Fail(CArchiveException::endOfFile);
    return *this;
}

uint64_t CArchive::GetLE(int bytes)
{
    BYTE raw[8];
    Get(raw, UINT(bytes));
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | raw[i];
    return v;
}

CArchive& CArchive::operator<<(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return PutLE(bits, 4);
}

CArchive& CArchive::operator<<(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return PutLE(bits, 8);
}

CArchive& CArchive::operator>>(float& v)
{
    uint32_t bits = uint32_t(GetLE(4));
    std::memcpy(&v, &bits, 4);
    return *this;
}

CArchive& CArchive::operator>>(double& v)
{
    uint64_t bits = GetLE(8);
    std::memcpy(&v, &bits, 8);
    return *this;
}

void CArchive::WriteCount(DWORD_PTR dwCount)
{
    if (dwCount < 0xFFFF) {
        *this << WORD(dwCount);
        return;
    }
    *this << WORD(0xFFFF);
    if (uint64_t(dwCount) < 0xFFFFFFFFu) {
        *this << DWORD(dwCount);
        return;
    }
    *this << DWORD(0xFFFFFFFF);
    *this << (unsigned long long)dwCount;
}

DWORD_PTR CArchive::ReadCount()
{
    WORD w;
    *this >> w;
    if (w != 0xFFFF)
        return w;
    DWORD d;
    *this >> d;
    if (d != 0xFFFFFFFF)
        return d;
    unsigned long long q;
    *this >> q;
    if (q > uint64_t(DWORD_PTR(-1)))
        Fail(CArchiveException::genericException);
    return DWORD_PTR(q);
}

void CArchive::WriteStringLength(uint64_t length, bool wide)
{
    if (wide) {
        *this << BYTE(0xFF);
        *this << WORD(0xFFFE);
    }
    if (length < 0xFF) {
        *this << BYTE(length);
        return;
    }
    *this << BYTE(0xFF);
    if (length < 0xFFFE) {
        *this << WORD(length);
        return;
    }
    *this << WORD(0xFFFF);
    if (length < 0xFFFFFFFFu) {
        *this << DWORD(length);
        return;
    }
    *this << DWORD(0xFFFFFFFF);
    *this << (unsigned long long)length;
}

uint64_t CArchive::ReadStringLength(int& charSize)
{
    charSize = 1;
    BYTE b;
    *this >> b;
    if (b < 0xFF)
        return b;
    WORD w;
    *this >> w;
    if (w == 0xFFFE) {
        charSize = 2;
        *this >> b;
        if (b < 0xFF)
            return b;
        *this >> w;
    }
    if (w < 0xFFFF)
        return w;
    DWORD d;
    *this >> d;
    if (d < 0xFFFFFFFF)
        return d;
    unsigned long long q;
    *this >> q;
    return q;
}

CArchive& CArchive::operator<<(const CStringW& s)
{
    // UTF-16 code units, whatever the width of wchar_t here
    std::u16string units;
    for (wchar_t c : s.str()) {
        uint32_t cp = uint32_t(c);
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            units += char16_t(0xD800 + (cp >> 10));
            units += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            units += char16_t(cp);
        }
    }
    WriteStringLength(units.size(), true);
    for (char16_t u : units)
        *this << WORD(u);
    return *this;
}

CArchive& CArchive::operator<<(const CStringA& s)
{
    WriteStringLength(uint64_t(s.GetLength()), false);
    Write(s.GetString(), UINT(s.GetLength()));
    return *this;
}

CArchive& CArchive::operator>>(CStringW& s)
{
    int charSize;
    uint64_t length = ReadStringLength(charSize);
    if (charSize == 1) {
        CStringA narrow;
        ReadNarrow(narrow, length);
        s = narrow;
        return *this;
    }
    std::wstring text;
    for (uint64_t i = 0; i < length; ++i) {
        WORD u;
        *this >> u;
        if (sizeof(wchar_t) > 2 && u >= 0xDC00 && u <= 0xDFFF && !text.empty() && uint32_t(text.back()) >= 0xD800 &&
            uint32_t(text.back()) <= 0xDBFF) {
            uint32_t high = uint32_t(text.back());
            text.back() = wchar_t(0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
        } else {
            text += wchar_t(u);
        }
    }
    s = CStringW(text);
    return *this;
}

CArchive& CArchive::operator>>(CStringA& s)
{
    int charSize;
    uint64_t length = ReadStringLength(charSize);
    if (charSize == 2) {
        std::wstring text;
        for (uint64_t i = 0; i < length; ++i) {
            WORD u;
            *this >> u;
            text += wchar_t(u);
        }
        s = CStringW(text);
        return *this;
    }
    CStringA narrow;
    ReadNarrow(narrow, length);
    s = narrow;
    return *this;
}

void CArchive::ReadNarrow(CStringA& s, uint64_t length)
{
    // in pieces, so that a damaged length ends at the end of the archive
    std::string text;
    char piece[4096];
    while (length > 0) {
        UINT n = UINT(std::min<uint64_t>(length, sizeof piece));
        Get(piece, n);
        text.append(piece, n);
        length -= n;
    }
    s = CStringA(text);
}

void CArchive::WriteString(LPCTSTR lpsz)
{
    CStringA narrow(lpsz);
    Write(narrow.GetString(), UINT(narrow.GetLength()));
}

BOOL CArchive::ReadString(CString& rString)
{
    CStringA line;
    char c;
    bool any = false;
    while (Read(&c, 1) == 1) {
        any = true;
        if (c == '\n')
            break;
        line += c;
    }
    line.TrimRight('\r');
    rString = line;
    return any;
}

void CArchive::MapObject(const CObject* pOb)
{
    if (IsStoring()) {
        if (pOb && !m_storeMap.count(pOb))
            m_storeMap[pOb] = m_nMapCount++;
    } else {
        m_loadArray.push_back({nullptr, const_cast<CObject*>(pOb), 0});
        ++m_nMapCount;
    }
}

void CArchive::WriteClass(const CRuntimeClass* pClassRef)
{
    if (pClassRef->m_wSchema == AFX_NO_SCHEMA)
        AfxThrowNotSupportedException();
    auto known = m_storeMap.find(pClassRef);
    if (known != m_storeMap.end()) {
        DWORD index = known->second;
        if (index < kBigObjectTag) {
            *this << WORD(kClassTag | index);
        } else {
            *this << kBigObjectTag;
            *this << DWORD(kBigClassTag | index);
        }
        return;
    }
    *this << kNewClassTag;
    pClassRef->Store(*this);
    if (m_nMapCount >= kMaxMapCount)
        Fail(CArchiveException::badIndex);
    m_storeMap[pClassRef] = m_nMapCount++;
}

void CArchive::WriteObject(const CObject* pOb)
{
    if (!pOb) {
        *this << kNullTag;
        return;
    }
    auto known = m_storeMap.find(pOb);
    if (known != m_storeMap.end()) {
        DWORD index = known->second;
        if (index < kBigObjectTag) {
            *this << WORD(index);
        } else {
            *this << kBigObjectTag;
            *this << index;
        }
        return;
    }
    WriteClass(pOb->GetRuntimeClass());
    if (m_nMapCount >= kMaxMapCount)
        Fail(CArchiveException::badIndex);
    m_storeMap[pOb] = m_nMapCount++;
    const_cast<CObject*>(pOb)->Serialize(*this);
}

CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* pClassRefRequested, UINT* pSchema, DWORD* pObTag)
{
    WORD tag;
    *this >> tag;
    DWORD obTag;
    if (tag == kBigObjectTag)
        *this >> obTag;
    else
        obTag = DWORD(tag & kClassTag) << 16 | (tag & ~kClassTag);

    if (!(obTag & kBigClassTag)) {
        if (!pObTag)
            Fail(CArchiveException::badIndex);
        *pObTag = obTag;
        return nullptr;
    }

    CRuntimeClass* pClassRef;
    UINT schema;
    if (tag == kNewClassTag) {
        pClassRef = CRuntimeClass::Load(*this, &schema);
        if (!pClassRef)
            Fail(CArchiveException::badClass);
        if ((pClassRef->m_wSchema & ~VERSIONABLE_SCHEMA) != schema && !(pClassRef->m_wSchema & VERSIONABLE_SCHEMA))
            Fail(CArchiveException::badSchema);
        m_loadArray.push_back({pClassRef, nullptr, schema});
        ++m_nMapCount;
    } else {
        DWORD index = obTag & ~kBigClassTag;
        if (index == 0 || index >= m_loadArray.size() || !m_loadArray[index].pClass)
            Fail(CArchiveException::badIndex);
        pClassRef = m_loadArray[index].pClass;
        schema = m_loadArray[index].schema;
    }
    if (pClassRefRequested && !pClassRef->IsDerivedFrom(pClassRefRequested))
        Fail(CArchiveException::badClass);
    if (pSchema)
        *pSchema = schema;
    else
        m_nObjectSchema = schema;
    return pClassRef;
}

void CArchive::SerializeClass(const CRuntimeClass* pClassRef)
{
    if (IsStoring())
        WriteClass(pClassRef);
    else
        ReadClass(pClassRef);
}

CObject* CArchive::ReadObject(const CRuntimeClass* pClassRefRequested)
{
    UINT schema;
    DWORD obTag;
    CRuntimeClass* pClassRef = ReadClass(pClassRefRequested, &schema, &obTag);
    if (!pClassRef) {
        if (obTag >= m_loadArray.size() || m_loadArray[obTag].pClass)
            Fail(CArchiveException::badIndex);
        CObject* pOb = m_loadArray[obTag].pObject;
        if (pOb && pClassRefRequested && !pOb->IsKindOf(pClassRefRequested))
            Fail(CArchiveException::badClass);
        return pOb;
    }
    CObject* pOb = pClassRef->CreateObject();
    if (!pOb)
        Fail(CArchiveException::badClass);
    size_t index = m_loadArray.size();
    m_loadArray.push_back({nullptr, pOb, 0});
    ++m_nMapCount;
    UINT saved = m_nObjectSchema;
    m_nObjectSchema = schema;
    try {
        pOb->Serialize(*this);
    } catch (...) {
        // the object is half read: the caller never sees it
        m_loadArray[index].pObject = nullptr;
        delete pOb;
        throw;
    }
    m_nObjectSchema = saved;
    return pOb;
}
