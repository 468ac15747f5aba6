// (Windows) Thumbnails through the imaging component: a JPEG within 160 x 120 in the thumbs
// folder under a name of the library's own; what is not a readable JPEG writes nothing.

#ifdef _WIN32
#include "imaging/imaging.h"

#include "testing/temp_folder.h"
#include "file_replace.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

fs::path Sample() { return fs::path(std::getenv("VLT_SOURCE_DIR")) / "lib/bipapi/tests/data/small.jpg"; }

TEST(Thumbnail, FitsTheBoxAndKeepsTheAspect)
{
    testing_support::TempFolder thumbs("thumbs");
    wchar_t* name = RetrieveThumbnail(Sample().wstring().c_str(), thumbs.Path().wstring().c_str());
    ASSERT_NE(name, nullptr);
    const fs::path made = thumbs / name;
    LocalFree(name);
    int width = 0, height = 0;
    ASSERT_EQ(GetPixelSize(made.wstring().c_str(), &width, &height), 1);
    // 64 x 48 fits already: never enlarged
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
}

TEST(Thumbnail, WhatIsNoJpegFailsCleanly)
{
    testing_support::TempFolder thumbs("thumbs");
    std::string jpeg;
    ASSERT_TRUE(files::ReadWholeFile(Sample(), jpeg));
    ASSERT_TRUE(files::WriteWholeFile(thumbs / "cut.jpg", jpeg.substr(0, jpeg.size() / 3)));
    ASSERT_TRUE(files::WriteWholeFile(thumbs / "png.jpg", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    fs::create_directories(thumbs / "out");
    for (const char* file : {"cut.jpg", "png.jpg", "missing.jpg"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(RetrieveThumbnail((thumbs / file).wstring().c_str(), (thumbs / "out").wstring().c_str()), nullptr);
        int width = 0, height = 0;
        if (std::string(file) != "cut.jpg") {
            EXPECT_EQ(GetPixelSize((thumbs / file).wstring().c_str(), &width, &height), 0);
        }
    }
    EXPECT_TRUE(fs::is_empty(thumbs / "out"));
}

} // namespace
#endif
