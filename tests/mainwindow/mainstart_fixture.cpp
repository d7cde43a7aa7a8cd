/*
 * Ties each test to services started once per process, with its own prompter and settings path,
 * and writes the settings file from the definitions the manager holds at that moment.
 */
#include "mainstart_fixture.h"

#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow_fixture.h"

namespace vnt::test {

void TMainStartTest::SetUp()
{
    StartProgramOnce();
    ASSERT_TRUE(dir.isValid());
    prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
}

void TMainStartTest::TearDown()
{
    SetPrompter(nullptr);
}

void TMainStartTest::WriteSettings(const TSettingsDefinition *settings)
{
    // Declared outside the branch because `settings` may point at it until the file is written.
    TSettingsDefinition defaults;
    if (!settings) {
        InitSetting(defaults);
        settings = &defaults;
    }
    ASSERT_TRUE(WriteSchemaFile(options.SchemaFile, *settings, *VNTGetInterface<IVNTDBManager>()->GetDefs()));
}

} // namespace vnt::test
