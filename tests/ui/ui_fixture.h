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

#include "core/VNTDBDetailFactory.h"
#include "core/interfaces/IVNTDetailData.h"

namespace vnt::test {

// The detail factory of the UI tests (records come from a factory).
class TUiTestFactory : public TVNTDBDetailFactory {
public:
    std::string GetConnID() override { return "UITEST_DRIVER"; }
};

struct TEntry {
    const char *name;
    int type = 1;
    const char *value = "";
    int index = 0;
    bool optional = true;
    const char *list = "";
    const char *alias = "";
    const char *standard = "";
    bool newValues = false;
    bool multi = false;
    int border = 0;
    const char *caption = nullptr;
    const char *mask = "";
    int length = 0;
};

// A record of `kind` with the given entries.
Ref<IVNTDetailData> MakeRecord(TUiTestFactory *factory, const std::string &kind, std::initializer_list<TEntry> entries);

} // namespace vnt::test
