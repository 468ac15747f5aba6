#include "windowsmail/message_part_rewrite.h"

#include <cctype>
#include <cstring>
#include <vector>

size_t PartLineEnd(const std::string& text, size_t from, size_t& length)
{
    const size_t at = text.find_first_of("\r\n", from);
    if (at != std::string::npos)
        length = text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    return at;
}

namespace {

const size_t kMaxPartBoundary = 255;

// The first blank line in [from, to): where the line end before it starts and where the
// blank line's own line end stops; false when there is none.
bool PartBlankLine(const std::string& text, size_t from, size_t to, size_t& markerStart, size_t& markerEnd)
{
    size_t length = 0;
    for (size_t at = PartLineEnd(text, from, length); at != std::string::npos && at + length < to;
         at = PartLineEnd(text, at + length, length)) {
        size_t next = 0;
        if (PartLineEnd(text, at + length, next) == at + length && at + length + next <= to) {
            markerStart = at;
            markerEnd = at + length + next;
            return true;
        }
    }
    return false;
}

struct PartLine {
    std::string text;
    size_t endAt; // where its line end starts in the head; npos for the last line
};

std::vector<PartLine> CutPartLines(const std::string& head)
{
    std::vector<PartLine> lines;
    size_t from = 0;
    size_t length = 0;
    for (size_t at = PartLineEnd(head, from, length); at != std::string::npos; at = PartLineEnd(head, from, length)) {
        lines.push_back({head.substr(from, at - from), at});
        from = at + length;
    }
    lines.push_back({head.substr(from), std::string::npos});
    return lines;
}

bool PartHas(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// A disposition line whose type is "inline", in any letter case.
bool InlineDisposition(const std::string& line)
{
    const size_t colon = line.find(':');
    const size_t type = colon == std::string::npos ? colon : line.find_first_not_of(" \t", colon + 1);
    if (type == std::string::npos || line.size() - type < 6)
        return false;
    for (size_t i = 0; i < 6; ++i)
        if (std::tolower(static_cast<unsigned char>(line[type + i])) != "inline"[i])
            return false;
    return type + 6 == line.size() || line[type + 6] == ';' || line[type + 6] == ' ' || line[type + 6] == '\t';
}

} // namespace

std::string FindQuotedName(const char* text)
{
    const std::string all = text ? text : "";
    size_t blank = 0, blankEnd = 0;
    if (!PartBlankLine(all, 0, all.size(), blank, blankEnd))
        return {};
    const std::string head = all.substr(0, blank);
    const size_t name = head.find("name=");
    if (name == std::string::npos)
        return {};
    const size_t open = head.find('"', name);
    const size_t close = open == std::string::npos ? open : head.find('"', open + 1);
    if (close == std::string::npos)
        return {};
    return head.substr(open + 1, close - open - 1);
}

void RewritePartHeaders(std::string& text, PartHeadRewrite rewrite)
{
    const size_t type = text.find("Content-Type");
    if (type == std::string::npos)
        return;
    const size_t word = text.find("boundary", type + 1);
    const size_t open = word == std::string::npos ? word : text.find('"', word);
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos)
        return;
    const std::string boundary = text.substr(open + 1, close - open - 1);
    if (boundary.empty() || boundary.size() > kMaxPartBoundary)
        return;
    const size_t first = text.find(boundary, close);
    if (first == std::string::npos)
        return;

    std::string out = text.substr(0, first + boundary.size());
    size_t current = first + boundary.size();
    while (current < text.size()) {
        size_t next = text.find(boundary, current + 1);
        if (next == std::string::npos)
            next = text.size();
        size_t blank = 0, blankEnd = 0;
        const bool hasBody = PartBlankLine(text, current, next, blank, blankEnd);
        std::string head = text.substr(current, (hasBody ? blankEnd : next) - current);
        rewrite(head);
        out += head;
        if (hasBody)
            out.append(text, blankEnd, next - blankEnd);
        current = next;
    }
    text.swap(out);
}

void RewritePartHeaderForRead(std::string& head)
{
    const std::vector<PartLine> cut = CutPartLines(head);
    // a "Content-" line takes up the lines that continue it, their leading blanks removed
    std::vector<PartLine> lines;
    for (size_t i = 0; i < cut.size(); ++i) {
        PartLine line = cut[i];
        size_t last = i;
        while (PartHas(cut[last].text, "Content-") && cut[last].endAt != std::string::npos && last + 1 < cut.size() &&
               !cut[last + 1].text.empty() && (cut[last + 1].text[0] == ' ' || cut[last + 1].text[0] == '\t')) {
            const std::string& more = cut[last + 1].text;
            const size_t text = more.find_first_not_of(" \t");
            line.text += text == std::string::npos ? std::string() : more.substr(text);
            line.endAt = cut[last + 1].endAt;
            ++last;
        }
        lines.push_back(line);
        i = last;
    }

    // an inline part's name stays with its dropped disposition: on "Content-Type" it would
    // make the write rewrite give the part an "attachment" disposition
    bool inlinePart = false;
    for (const PartLine& line : lines)
        inlinePart = inlinePart || (PartHas(line.text, "Content-Disposition") && InlineDisposition(line.text));
    std::string out;
    for (const PartLine& line : lines) {
        if (PartHas(line.text, "Content-Disposition"))
            continue;
        out += line.text;
        if (PartHas(line.text, "Content-Type") && !PartHas(line.text, "name=") && !inlinePart &&
            line.endAt != std::string::npos) {
            // the name may stand on a later line of the head, such as a dropped disposition's
            // filename parameter
            const std::string rest = head.substr(line.endAt + 1) + "\r\n";
            const std::string name = FindQuotedName(rest.c_str());
            if (!name.empty())
                out += ";name=\"" + name + "\"";
        }
        if (line.endAt != std::string::npos)
            out += "\r\n";
    }
    head.swap(out);
}

void RewritePartHeaderForWrite(std::string& head)
{
    const std::vector<PartLine> lines = CutPartLines(head);
    // a part that keeps its disposition gets no second one
    bool named = false;
    bool disposed = false;
    for (const PartLine& line : lines)
        disposed = disposed || PartHas(line.text, "Content-Disposition");
    std::string out;
    for (const PartLine& line : lines) {
        out += line.text;
        if (line.endAt == std::string::npos)
            break;
        out += "\r\n";
        if (PartHas(line.text, "Content-Type") && PartHas(line.text, "name="))
            named = true;
        if (named && !disposed && PartHas(line.text, "Content-Transfer-Encoding") &&
            (PartHas(line.text, "7bit") || PartHas(line.text, "8bit") || PartHas(line.text, "base64"))) {
            out += "Content-Disposition: attachment\r\n";
            named = false;
        }
    }
    head.swap(out);
}
