/*
 * Parses arbitrary bytes as XML, with a handler given a file list.
 */
#include "obx_ftp_doc_handler.h"
#include "sax_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ftp::FileList list;
    ftp::CObxFtpDocHandler handler(&list);
    xml::ECMemoryFile memory;
    memory.Write(data, long(size));
    xml::ECSAXXMLParser parser;
    parser.SetDocumentHandler(&handler);
    // The input's length picks the limit, 0 to 63: 130 bytes give 2.
    parser.SetMaxTextLength(size % 64);
    parser.ParseStream(&memory);
    return 0;
}
