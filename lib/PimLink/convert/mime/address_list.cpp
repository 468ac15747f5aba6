#include "convert/mime/mime.h"

#include <cstring>

namespace {

const char kUnspecified[] = "unspecified-domain";

bool IsWhite(unsigned char c) { return c < 0x80 && (c == ' ' || (c >= '\t' && c <= '\r')); }
bool IsLetterOrDigit(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

class AddressReader {
public:
    // `quotedPairs` marks the characters that a backslash took: a quote so marked is a
    // character of a quoted name, never its end
    explicit AddressReader(const std::string& text, const std::vector<bool>* quotedPairs = nullptr)
        : s_(text), quotedPairs_(quotedPairs)
    {
    }

    std::vector<AddressEntry> Run()
    {
        bool inGroup = false;
        for (;;) {
            std::string phrase;
            const int stop = Phrase(inGroup ? ",@<;" : ",@<:", phrase);
            if (stop == ',' || stop == ';' || stop == kEnd) {
                if (!phrase.empty())
                    Add({"", "", phrase, kUnspecified});
                if (stop == ';') {
                    Add({});
                    inGroup = false;
                }
                if (stop == kEnd)
                    break;
            } else if (stop == ':') {
                Add({"", "", phrase, ""});
                inGroup = true;
            } else if (stop == '<') {
                if (!RouteAddress(phrase))
                    break;
            } else if (!BareAddress(phrase)) {
                break;
            }
        }
        if (inGroup)
            Add({});
        return std::move(list_);
    }

private:
    static constexpr int kEnd = -1;

    int Peek() const { return p_ < s_.size() ? static_cast<unsigned char>(s_[p_]) : kEnd; }
    bool IsQuotedPair(size_t at) const { return quotedPairs_ && (*quotedPairs_)[at]; }
    void Add(AddressEntry entry) { list_.push_back(std::move(entry)); }

    // A comment from "(" to the matching ")"; a backslash takes the next character along.
    // `text` gets its content without the outer parentheses and without backslashes.
    void Comment(std::string* text)
    {
        int depth = 0;
        while (p_ < s_.size()) {
            const char c = s_[p_++];
            if (c == '\\') {
                if (p_ < s_.size() && text)
                    *text += s_[p_];
                if (p_ < s_.size())
                    ++p_;
                continue;
            }
            if (c == '(' && depth++ == 0)
                continue;
            if (c == ')' && --depth == 0)
                return;
            if (text)
                *text += c;
        }
    }

    // white space and comments; true when any was skipped
    bool SkipBlanks()
    {
        bool any = false;
        for (int c = Peek(); c != kEnd; c = Peek()) {
            if (IsWhite(static_cast<unsigned char>(c)))
                ++p_;
            else if (c == '(')
                Comment(nullptr);
            else
                break;
            any = true;
        }
        return any;
    }

    int Phrase(const char* stops, std::string& out)
    {
        out.clear();
        SkipBlanks();
        for (;;) {
            const int c = Peek();
            if (c == kEnd || (c != 0 && std::strchr(stops, c))) {
                if (c != kEnd)
                    ++p_;
                if (!out.empty() && out.back() == ' ')
                    out.pop_back();
                return c;
            }
            if (c == '"') {
                ++p_;
                while (p_ < s_.size() && (s_[p_] != '"' || IsQuotedPair(p_)))
                    out += s_[p_++];
                if (p_ < s_.size())
                    ++p_;
            } else if (IsWhite(static_cast<unsigned char>(c)) || c == '(') {
                SkipBlanks();
                out += ' ';
            } else {
                out += char(c);
                ++p_;
            }
        }
    }

    bool TakeDot(std::string& out, char c)
    {
        if (c != '.')
            return false;
        if (!out.empty() && out.back() != '.')
            out += c;
        return true;
    }

    // Stops at the first character it does not take, without consuming it.
    int Domain(std::string& out, std::string* captured)
    {
        out.clear();
        for (int c = Peek(); c != kEnd; c = Peek()) {
            const unsigned char b = static_cast<unsigned char>(c);
            if (IsWhite(b)) {
                ++p_;
            } else if (c == '(') {
                if (captured) {
                    captured->clear();
                    Comment(captured);
                } else {
                    Comment(nullptr);
                }
            } else if (IsLetterOrDigit(b) || c == '-' || c == ':' || c == '[' || c == ']') {
                out += char(c);
                ++p_;
                if (captured)
                    captured->clear();
            } else if (TakeDot(out, char(c))) {
                ++p_;
            } else {
                break;
            }
        }
        if (!out.empty() && out.back() == '.')
            out.pop_back();
        return Peek();
    }

    int Route(std::string& out)
    {
        out.clear();
        SkipBlanks();
        for (int c = Peek(); c != kEnd; c = Peek()) {
            const unsigned char b = static_cast<unsigned char>(c);
            if (IsLetterOrDigit(b) || c == ',' || c == '-' || c == '@' || c == '[' || c == ']') {
                out += char(c);
                ++p_;
            } else if (TakeDot(out, char(c))) {
                ++p_;
            } else if (!SkipBlanks()) {
                break;
            }
        }
        while (!out.empty() && (out.back() == ',' || out.back() == '.' || out.back() == '@'))
            out.pop_back();
        return Peek();
    }

    // past the next ">"; false at the end of the text
    bool SkipPastAngle()
    {
        const size_t at = s_.find('>', p_);
        p_ = at == std::string::npos ? s_.size() : at + 1;
        return p_ < s_.size();
    }

    // after "<"; false when the list is finished
    bool RouteAddress(const std::string& personal)
    {
        std::string local, route;
        int stop = Phrase("@>", local);
        if (stop == '@' && local.empty()) {
            --p_; // the route begins with that "@"
            const int routeStop = Route(route);
            if (routeStop == ':') {
                ++p_;
                stop = Phrase("@>", local);
                if (stop != '@') {
                    Add({personal, route, local, kUnspecified});
                    return stop != kEnd;
                }
            } else {
                Add({personal, route, "", kUnspecified});
                return routeStop != kEnd && SkipPastAngle();
            }
        }
        if (stop == '@') {
            std::string domain;
            const int domainStop = Domain(domain, nullptr);
            Add({personal, route, local, domain.empty() ? kUnspecified : domain});
            if (domainStop == kEnd)
                return false;
            return SkipPastAngle();
        }
        Add({personal, "", local, kUnspecified});
        return stop != kEnd;
    }

    // after "@" of an address without angle brackets; false when the list is finished
    bool BareAddress(const std::string& local)
    {
        std::string domain, comment;
        const int stop = Domain(domain, &comment);
        Add({comment, "", local, domain.empty() ? kUnspecified : domain});
        if (stop == kEnd)
            return false;
        ++p_;
        return true;
    }

    const std::string& s_;
    const std::vector<bool>* quotedPairs_;
    size_t p_ = 0;
    std::vector<AddressEntry> list_;
};

} // namespace

std::vector<AddressEntry> ParseAddressList(const std::string& text)
{
    const std::string copy = text;
    return AddressReader(copy).Run();
}

std::vector<AddressEntry> ParseHeaderAddressList(const std::string& value)
{
    std::string plain;
    std::vector<bool> quotedPairs;
    plain.reserve(value.size());
    quotedPairs.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const bool isPair = value[i] == '\\' && i + 1 < value.size();
        if (isPair)
            ++i;
        plain += value[i];
        quotedPairs.push_back(isPair);
    }
    return AddressReader(plain, &quotedPairs).Run();
}

std::wstring AddressListToText(const std::string& text)
{
    std::wstring out;
    for (const AddressEntry& entry : ParseHeaderAddressList(text)) {
        if (!out.empty())
            out += L';';
        if (entry.mailbox.empty())
            out += DecodeEncodedWord(entry.personal.c_str());
        else if (!entry.host.empty() && entry.host != kUnspecified)
            out += WidenHeaderText(entry.mailbox + "@" + entry.host);
        else
            out += DecodeEncodedWord(entry.mailbox.c_str()); // a group's name or a bare phrase
    }
    return out;
}
