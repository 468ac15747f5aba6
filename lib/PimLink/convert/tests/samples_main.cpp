// Sample output for the independent check (check_vobject.py):
//   pimlink_samples write DIR   writes vCards and vNotes made by our writers, and qp.txt with
//                                our quoted-printable of sample texts (hex of the UTF-8 text,
//                                vObject form, MIME form; tab-separated)
//   pimlink_samples decode      decodes MIME quoted-printable from stdin to UTF-8 on stdout
//   pimlink_samples peers IN OUT reads every card IN/*.vcf (cards as peers send them) and
//                                writes our card of what it read to OUT under the same name
#include "convert/vcard/vcard.h"
#include "convert/vnote/vnotes.h"
#include "text/charsets.h"
#include "text/quoted_printable.h"
#include "text_convert.h"
#include "whole_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

std::string CardOf(const ContactRecord& record)
{
    VCard converter;
    converter.WriteVObject(const_cast<ContactRecord*>(&record));
    return converter.m_text.get();
}

std::string NoteOf(const NoteRecord& note)
{
    VNotes converter;
    converter.WriteVObject(const_cast<NoteRecord*>(&note));
    return converter.m_text.get();
}

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}


int Write(const std::string& dir)
{
    ContactRecord plain;
    plain.lastName = L"Smith";
    plain.firstName = L"John";
    plain.fileAs = L"John Smith";
    plain.homeAddress = {0, L"1 Main St", L"Springfield", L"IL", L"62701", L"USA"};
    plain.companyName = L"Acme";
    plain.department = L"R&D";
    plain.jobTitle = L"Engineer";
    plain.homePhone = L"+1 555 0102";
    plain.mobilePhone = L"+1 555 0105";
    plain.email1Address = L"john@example.com";
    plain.birthday = {1980, 3, 0, 15, 0, 0, 0, 0};

    ContactRecord encoded;
    encoded.lastName = L"M\u00FCller";
    encoded.firstName = L"J\u00F6rg";
    encoded.fileAs = L"J\u00F6rg M\u00FCller";
    encoded.homeAddress.city = L"Z\u00FCrich";
    encoded.homeAddress.street = L"Bahnhofstr. 1";
    encoded.jobTitle = L"Chef; \u00C4rzte";
    encoded.body = L"Zeile 1\r\nZeile 2 \u20AC";
    encoded.mobilePhone = L"+41 79 000 00 00";

    ContactRecord empty;

    std::string qp;
    const std::wstring texts[] = {L"Z\u00FCrich", L"a=b\r\nc", L"50% = half\r\n\ttab", L"\u4E2D\u6587 \u20AC",
                                  L"line 1\r\nline 2\r\n", L"caf\u00E9: 1\\2"};
    for (const auto& text : texts)
        qp += Hex(text::WideToUtf8(text)) + "\t" + text::WideToUtf8(EncodeQuotedPrintable(text, L"UTF-8", kQpVObject)) + "\t" +
              text::WideToUtf8(EncodeQuotedPrintable(text, L"UTF-8", kQpMime)) + "\n";

    NoteRecord note;
    note.body = L"Milk;eggs\r\nand \u00FC";
    note.categories = L"Shopping";
    // a lone LF and a lone CR, which would end the line when written as they stand
    NoteRecord lone;
    lone.body = L"one\ntwo";
    lone.categories = L"left\rright";

    bool ok = WriteFile(dir + "/plain.vcf", CardOf(plain)) && WriteFile(dir + "/encoded.vcf", CardOf(encoded)) &&
              WriteFile(dir + "/empty.vcf", CardOf(empty)) && WriteFile(dir + "/note.vnt", NoteOf(note)) &&
              WriteFile(dir + "/lone.vnt", NoteOf(lone)) &&
              WriteFile(dir + "/qp.txt", qp);
    return ok ? 0 : 1;
}

int Decode()
{
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::wstring text(in.begin(), in.end());
    std::string out = text::WideToUtf8(DecodeQuotedPrintable(text, L"UTF-8", kQpMime));
    fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int Peers(const std::string& in, const std::string& out)
{
    for (const auto& entry : std::filesystem::directory_iterator(in)) {
        if (entry.path().extension() != ".vcf")
            continue;
        std::string text;
        (void)files::ReadWholeFile(entry.path(), text);
        ContactRecord record;
        VCard reader(text.c_str());
        reader.ReadVObject(&record);
        if (!WriteFile(out + "/" + entry.path().filename().string(), CardOf(record)))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc > 2)
        return Write(argv[2]);
    if (mode == "decode")
        return Decode();
    if (mode == "peers" && argc > 3)
        return Peers(argv[2], argv[3]);
    fprintf(stderr, "usage: pimlink_samples write DIR | decode | peers IN OUT\n");
    return 2;
}
