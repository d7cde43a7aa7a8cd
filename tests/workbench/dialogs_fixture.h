#pragma once
// Set-up shared by the workbench dialog tests: the program's built-in texts as
// the windows' text source, a scripted prompter and a private ini file.
#include "ui/VNTPrompter.h"
#include "ui/VNTUiTexts.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace vnt::test {

class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir dir;
    std::shared_ptr<TVNTUiTextTable> texts;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
};

} // namespace vnt::test
