#include "windowsmail/message_merge.h"

#include "windowsmail/message_part_rewrite.h"

#include <cctype>
#include <set>
#include <vector>

namespace {

const size_t kMaxBoundary = 255;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A message or part cut into its header fields (a field with the lines that continue it, as
// they stand) and its body, after the first blank line.
struct Entity {
    std::vector<std::string> fields;
    std::string body;
    bool hasBlankLine = false;
    bool isHeaderBlock = true; // every line of the head is a field or continues one
};

Entity Cut(const std::string& text)
{
    Entity entity;
    size_t from = 0;
    while (from < text.size()) {
        size_t length = 0;
        const size_t at = PartLineEnd(text, from, length);
        const std::string line = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (line.empty()) {
            entity.hasBlankLine = true;
            entity.body = text.substr(at + length);
            return entity;
        }
        if ((line[0] == ' ' || line[0] == '\t') && !entity.fields.empty())
            entity.fields.back() += "\r\n" + line;
        else if (line.find(':') == std::string::npos)
            entity.isHeaderBlock = false;
        else
            entity.fields.push_back(line);
        if (at == std::string::npos)
            break;
        from = at + length;
    }
    return entity;
}

std::string NameOf(const std::string& field)
{
    std::string name = Lower(field.substr(0, field.find(':')));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    return name;
}

std::string ValueOf(const std::string& field)
{
    const size_t colon = field.find(':');
    const size_t start = field.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : field.substr(start);
}

bool IsContentField(const std::string& name) { return name.compare(0, 8, "content-") == 0; }

// The values of every parameter of `field` whose name ends in `parameter` ("name" also finds
// "filename"), quoted or not.
std::vector<std::string> ParameterValues(const std::string& field, const char* parameter)
{
    std::vector<std::string> values;
    const std::string lower = Lower(field);
    const std::string wanted = std::string(parameter) + "=";
    for (size_t at = lower.find(wanted); at != std::string::npos; at = lower.find(wanted, at + 1)) {
        size_t p = at + wanted.size();
        std::string value;
        if (p < field.size() && field[p] == '"') {
            for (++p; p < field.size() && field[p] != '"'; ++p) {
                if (field[p] == '\\' && p + 1 < field.size())
                    ++p;
                value += field[p];
            }
        } else {
            while (p < field.size() && field[p] != ';' && field[p] != ' ' && field[p] != '\t' && field[p] != '\r' &&
                   field[p] != '\n')
                value += field[p++];
        }
        if (!value.empty())
            values.push_back(value);
    }
    return values;
}

// The boundary of a multipart entity; empty for any other.
std::string BoundaryOf(const Entity& entity)
{
    for (const std::string& field : entity.fields) {
        if (NameOf(field) != "content-type" || Lower(ValueOf(field)).compare(0, 10, "multipart/") != 0)
            continue;
        const std::vector<std::string> values = ParameterValues(field, "boundary");
        if (values.empty() || values.front().size() > kMaxBoundary)
            return {};
        return values.front();
    }
    return {};
}

// The parts of a multipart body: each part's span, from the end of its delimiter line to the
// line end before the next delimiter; false when the closing delimiter never comes.
struct Span {
    size_t start, end;
};

bool CutParts(const std::string& body, const std::string& boundary, std::vector<Span>& parts, size_t& closing)
{
    const std::string dashes = "--" + boundary;
    size_t partStart = std::string::npos;
    size_t from = 0;
    while (from <= body.size()) {
        size_t length = 0;
        const size_t at = PartLineEnd(body, from, length);
        const size_t lineEnd = at == std::string::npos ? body.size() : at;
        if (body.compare(from, dashes.size(), dashes) == 0) {
            if (partStart != std::string::npos) {
                size_t end = from;
                if (end > partStart && body[end - 1] == '\n')
                    --end;
                if (end > partStart && body[end - 1] == '\r')
                    --end;
                parts.push_back({partStart, end});
            }
            if (body.compare(from + dashes.size(), 2, "--") == 0) {
                closing = from;
                return true;
            }
            partStart = at == std::string::npos ? body.size() : at + length;
        }
        if (at == std::string::npos)
            break;
        from = lineEnd + length;
    }
    return false;
}

// What names a part among its siblings: its names (of Content-Type or Content-Disposition)
// and its Content-ID.
std::set<std::string> IdentitiesOf(const std::string& part)
{
    std::set<std::string> identities;
    for (const std::string& field : Cut(part).fields) {
        const std::string name = NameOf(field);
        if (name == "content-type" || name == "content-disposition")
            for (const std::string& value : ParameterValues(field, "name"))
                identities.insert("name:" + value);
        else if (name == "content-id")
            identities.insert("id:" + ValueOf(field));
    }
    return identities;
}

bool HasName(const std::set<std::string>& identities)
{
    for (const std::string& identity : identities)
        if (identity.compare(0, 5, "name:") == 0)
            return true;
    return false;
}

bool IsEmptyBody(const Entity& entity)
{
    return !entity.hasBlankLine || entity.body.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string Joined(const std::vector<std::string>& fields)
{
    std::string out;
    for (const std::string& field : fields)
        out += field + "\r\n";
    return out;
}

// The phone's parts with each stored part it lacks added before its closing delimiter.
bool AddLackingParts(const Entity& phone, const Entity& stored, std::string& body)
{
    const std::string phoneBoundary = BoundaryOf(phone), storedBoundary = BoundaryOf(stored);
    std::vector<Span> phoneParts, storedParts;
    size_t phoneClosing = 0, storedClosing = 0;
    if (!CutParts(phone.body, phoneBoundary, phoneParts, phoneClosing) ||
        !CutParts(stored.body, storedBoundary, storedParts, storedClosing))
        return false;
    std::set<std::string> held;
    for (const Span& part : phoneParts)
        for (const std::string& identity : IdentitiesOf(phone.body.substr(part.start, part.end - part.start)))
            held.insert(identity);
    std::string added;
    for (const Span& part : storedParts) {
        const std::string text = stored.body.substr(part.start, part.end - part.start);
        const std::set<std::string> identities = IdentitiesOf(text);
        bool lacking = !identities.empty();
        for (const std::string& identity : identities)
            lacking = lacking && !held.count(identity);
        if (lacking)
            added += "--" + phoneBoundary + "\r\n" + text + "\r\n";
    }
    body = phone.body.substr(0, phoneClosing) + added + phone.body.substr(phoneClosing);
    return true;
}

// The stored multipart body with its text (its first part without a name) replaced by the
// phone's single text, its content fields with it.
bool ReplaceStoredText(const Entity& phone, const Entity& stored, std::string& body)
{
    std::vector<Span> parts;
    size_t closing = 0;
    if (!CutParts(stored.body, BoundaryOf(stored), parts, closing))
        return false;
    std::vector<std::string> contentFields;
    for (const std::string& field : phone.fields)
        if (IsContentField(NameOf(field)))
            contentFields.push_back(field);
    // the line end before a delimiter is the delimiter's
    std::string ownText = phone.body;
    if (!ownText.empty() && ownText.back() == '\n')
        ownText.pop_back();
    if (!ownText.empty() && ownText.back() == '\r')
        ownText.pop_back();
    const std::string text = Joined(contentFields) + "\r\n" + ownText;
    for (const Span& part : parts) {
        if (HasName(IdentitiesOf(stored.body.substr(part.start, part.end - part.start))))
            continue;
        body = stored.body.substr(0, part.start) + text + stored.body.substr(part.end);
        return true;
    }
    // no text part stored: the phone's text goes after the others
    body = stored.body.substr(0, closing) + "--" + BoundaryOf(stored) + "\r\n" + text + "\r\n" +
           stored.body.substr(closing);
    return true;
}

bool HasContentFields(const Entity& entity)
{
    for (const std::string& field : entity.fields)
        if (IsContentField(NameOf(field)))
            return true;
    return false;
}

// The body holds a delimiter line of the boundary.
bool HoldsDelimiter(const std::string& body, const std::string& boundary)
{
    const std::string dashes = "--" + boundary;
    return body.compare(0, dashes.size(), dashes) == 0 || body.find("\n" + dashes) != std::string::npos ||
           body.find("\r" + dashes) != std::string::npos;
}

} // namespace

std::string MessageOverStored(const std::string& phone, const std::string& stored)
{
    const Entity ours = Cut(phone);
    const Entity kept = Cut(stored);
    if (!ours.isHeaderBlock || !kept.isHeaderBlock)
        return phone;

    // the body, and the entity whose content fields describe it
    const Entity* described = &ours;
    std::string body = ours.body;
    const std::string storedBoundary = BoundaryOf(kept);
    if (IsEmptyBody(ours)) {
        if (kept.hasBlankLine) {
            described = &kept;
            body = kept.body;
        }
    } else if (!HasContentFields(ours) && kept.hasBlankLine &&
               (storedBoundary.empty() || HoldsDelimiter(ours.body, storedBoundary))) {
        // the phone kept the body as it came but none of the lines that describe it: the
        // stored lines still do (a multipart body keeps the stored parts it lacks)
        described = &kept;
        if (!storedBoundary.empty()) {
            Entity asSent = ours;
            for (const std::string& field : kept.fields)
                if (IsContentField(NameOf(field)))
                    asSent.fields.push_back(field);
            if (!AddLackingParts(asSent, kept, body))
                return phone;
        }
    } else if (!storedBoundary.empty()) {
        if (!BoundaryOf(ours).empty()) {
            if (!AddLackingParts(ours, kept, body))
                return phone;
        } else if (ReplaceStoredText(ours, kept, body)) {
            described = &kept;
        } else {
            return phone;
        }
    }

    std::set<std::string> names;
    std::vector<std::string> fields;
    for (const std::string& field : ours.fields) {
        names.insert(NameOf(field));
        if (!IsContentField(NameOf(field)))
            fields.push_back(field);
    }
    for (const std::string& field : kept.fields)
        if (!IsContentField(NameOf(field)) && !names.count(NameOf(field)))
            fields.push_back(field);
    for (const std::string& field : described->fields)
        if (IsContentField(NameOf(field)))
            fields.push_back(field);
    // a phone's text of headers alone over a stored one without a body stays without one
    if (described == &ours && !ours.hasBlankLine)
        return Joined(fields);
    return Joined(fields) + "\r\n" + body;
}
