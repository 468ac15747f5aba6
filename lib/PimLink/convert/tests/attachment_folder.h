#pragma once
// A fresh attachment folder for one test, pinned while the test runs.

#include "testing/temp_folder.h"
#include "whole_file.h"
#include "convert/mime/attachment_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

class AttachmentFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = std::make_unique<testing_support::TempFolder>(std::string("pimcal_") + info->test_suite_name() +
                                                                 "_" + info->name());
        folder_ = scratch_->Path();
        attachfiles::PinAttachmentFolder(Wide(folder_));
    }
    void TearDown() override
    {
        attachfiles::PinAttachmentFolder(L"");
        scratch_.reset();
    }

    static std::wstring Wide(const std::filesystem::path& path)
    {
        const auto text = path.wstring();
        return std::wstring(text.begin(), text.end());
    }

    std::string FileText(const std::string& name) const
    {
        std::string text;
        files::ReadWholeFile(folder_ / std::filesystem::u8path(name), text);
        return text;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(folder_ / std::filesystem::u8path(name)); }
    void Put(const std::string& name, const std::string& content) const
    {
        std::ofstream(folder_ / std::filesystem::u8path(name), std::ios::binary) << content;
    }
    size_t FileCount() const
    {
        return size_t(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()));
    }

    std::unique_ptr<testing_support::TempFolder> scratch_;

    std::filesystem::path folder_;
};
