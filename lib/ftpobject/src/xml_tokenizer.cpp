#include "xml_tokenizer.h"

#include "xml_codecs.h"

#include <cwctype>
#include <string_view>

namespace xml {

void CXMLTokenizer::Init(const std::vector<uint8_t>& firstData, ECStream* stream)
{
    bytes_ = firstData;
    if (bytes_.empty() || bytes_.back() != 0)
        bytes_.push_back(0);
    stream_ = stream;
    text_.clear();
    position_ = 0;
    converted_ = false;
    isCut_ = false;
    hasImpliedEnd_ = false;
}

bool CXMLTokenizer::Refill(size_t)
{
    // the whole input is at hand: one conversion gives all the text there is
    if (converted_)
        return false;
    converted_ = true;
    std::wstring more;
    // the bytes are the document and its terminating zero
    if (!ConvertBytes(bytes_.data(), bytes_.size() - 1, more))
        isCut_ = true;
    text_ += more;
    return true;
}

bool CXMLTokenizer::find(const wchar_t* marker, size_t from, size_t& at)
{
    for (;;) {
        at = text_.find(marker, from);
        if (at != std::wstring::npos)
            return true;
        if (!Refill(2048))
            return false;
    }
}

bool CXMLTokenizer::findTagEnd(size_t from, size_t& at)
{
    wchar_t quote = 0;
    for (size_t i = from;; ++i) {
        while (i >= text_.size())
            if (!Refill(2048))
                return false;
        const wchar_t c = text_[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == L'"' || c == L'\'') {
            quote = c;
        } else if (c == L'>') {
            at = i;
            return true;
        }
    }
}

void CXMLTokenizer::TakeAttributes(XMLAttributes& list)
{
    list = std::move(attributes_);
    attributes_.clear();
}

void CXMLTokenizer::NextToken(XMLToken& kind, std::wstring& text, std::unique_ptr<ECMemoryFile>& value)
{
    text.clear();
    value.reset();
    if (hasImpliedEnd_) {
        hasImpliedEnd_ = false;
        kind = TOKEN_END_TAG;
        text = impliedEnd_;
        return;
    }
    kind = TOKEN_END;
    while (text_.size() - position_ < 3)
        if (!Refill(2048))
            return;
    const wchar_t* p = text_.c_str() + position_;
    size_t at = 0;
    if (p[0] != L'<') {
        if (!find(L"<", position_, at))
            return;
        std::wstring decoded = DecodeEntities(text_.substr(position_, at - position_));
        position_ = at;
        if (maxTextLength_ >= 0 && decoded.size() > size_t(maxTextLength_)) {
            value = std::make_unique<ECMemoryFile>();
            value->WriteText(decoded);
            kind = TOKEN_LARGE_TEXT;
            return;
        }
        text = std::move(decoded);
        kind = TOKEN_TEXT;
        return;
    }
    struct Form {
        const wchar_t* opening;
        const wchar_t* closing;
        XMLToken kind;
    };
    static const Form kForms[] = {
        {L"</", L">", TOKEN_END_TAG},
        {L"<?", L"?>", TOKEN_PROCESSING},
        {L"<!--", L"-->", TOKEN_COMMENT},
        {L"<![CDATA[", L"]]>", TOKEN_CDATA},
        {L"<!", L">", TOKEN_DECLARATION},
    };
    for (const auto& form : kForms) {
        size_t length = std::wcslen(form.opening);
        // the longer openings need their whole text before they can be told apart
        while (text_.size() - position_ < length && Refill(2048)) {
        }
        if (text_.compare(position_, length, form.opening) != 0)
            continue;
        const wchar_t* closing = form.closing;
        if (form.kind == TOKEN_DECLARATION) {
            // an internal subset ("[" before the first ">") ends at "]>"; the "[" is looked for
            // only up to that ">", so a document of many declarations is read once
            size_t close = 0;
            if (find(L">", position_, close) &&
                std::wstring_view(text_).substr(position_, close - position_).find(L'[') != std::wstring_view::npos)
                closing = L"]>";
        }
        if (!find(closing, position_ + length, at))
            return;
        if (form.kind == TOKEN_END_TAG)
            text = text_.substr(position_ + 2, at - position_ - 2);
        position_ = at + std::wcslen(closing);
        kind = form.kind;
        return;
    }
    if (!findTagEnd(position_, at))
        return;
    std::wstring tag = text_.substr(position_, at + 1 - position_);
    position_ = at + 1;
    ParseStartTag(tag, text);
    kind = TOKEN_START_TAG;
}

void CXMLTokenizer::ParseStartTag(const std::wstring& tag, std::wstring& name)
{
    std::wstring body = tag.substr(1, tag.size() - 2);
    attributes_.clear();
    bool isEmpty = !body.empty() && body.back() == L'/';
    if (isEmpty)
        body.pop_back();
    size_t end = 0;
    while (end < body.size() && !std::iswspace(body[end]))
        ++end;
    name = body.substr(0, end);
    if (isEmpty) {
        impliedEnd_ = name;
        hasImpliedEnd_ = true;
    }
    auto trim = [](const std::wstring& s) {
        size_t a = 0, b = s.size();
        while (a < b && std::iswspace(s[a]))
            ++a;
        while (b > a && std::iswspace(s[b - 1]))
            --b;
        return s.substr(a, b - a);
    };
    size_t at = end;
    for (;;) {
        size_t eq = body.find(L'=', at);
        if (eq == std::wstring::npos)
            return;
        std::wstring attribute = trim(body.substr(at, eq - at));
        size_t v = eq + 1;
        while (v < body.size() && (body[v] == L' ' || body[v] == L'\t'))
            ++v;
        std::wstring value;
        if (v < body.size() && (body[v] == L'"' || body[v] == L'\'')) {
            size_t close = body.find(body[v], v + 1);
            if (close == std::wstring::npos)
                close = body.size();
            value = body.substr(v + 1, close - v - 1);
            // one character after the closing quote is skipped
            at = close + 2;
        } else {
            size_t stop = v;
            while (stop < body.size() && !std::iswspace(body[stop]))
                ++stop;
            value = body.substr(v, stop - v);
            at = stop;
        }
        attributes_.emplace_back(attribute, DecodeEntities(value));
        if (at >= body.size())
            return;
    }
}

bool CASCIITokenizer::ConvertBytes(const uint8_t* bytes, size_t length, std::wstring& text)
{
    return DecodeUtf8(bytes, length, text);
}

} // namespace xml
