#pragma once
// Shared set-up of the UI framework tests: a text table with the framework's
// texts, a scripted prompter and an ini file in a temporary folder.
#include "ui/VLLang.h"
#include "ui/VNTFormatSettings.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTUiTexts.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace vnt::test {

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString iniPath() const { return m_dir.filePath("vantrel.ini"); }

    QTemporaryDir m_dir;
    std::shared_ptr<TVNTUiTextTable> texts;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
};

} // namespace vnt::test
