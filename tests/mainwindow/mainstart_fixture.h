#pragma once
// The start the main window's tests share: the program's services, a scripted
// prompter and a settings file path in a private folder.
#include "core/settings/VNTSettings.h"
#include "mainwindow/VNTMainForm.h"
#include "ui/VNTPrompter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace vnt::test {

class TMainStartTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the settings file: `settings`, else the defaults, and the definitions known now.
    void WriteSettings(const TSettingsDefinition *settings = nullptr);

    QTemporaryDir dir;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    TMainOptions options;
};

} // namespace vnt::test
