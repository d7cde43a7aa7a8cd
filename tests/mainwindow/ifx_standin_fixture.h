#pragma once
// A main window's start on the Informix client stand-in: a private server with one
// user, the Informix engine registered, and a settings file holding one definition
// of that server whose login and password are stored.
#include "bench/ifx_bench_server.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/informix/VNTInformix.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow_fixture.h"

#include <QTemporaryDir>

#include <functional>
#include <string>

namespace vnt::test {

// The server's folder, or empty when the stand-in or the settings file cannot be
// had; `options` then reads its settings from `dir`. `adjust` may change the
// settings before they are written.
inline std::string StandInMainOptions(const char *server, const char *user, const char *password,
                                      const std::string &defName, const QTemporaryDir &dir, TMainOptions &options,
                                      const std::function<void(TSettingsDefinition &)> &adjust = {})
{
    const std::string lib = VNT_BINARY_DIR "/bin/libvntifx.so";
    SetInformixLibraryPath(lib);
    if (!LoadInformixLibrary())
        return {};
    const std::string root = bench::MakeIfxBenchServer(*IfxApi(), lib, server, user, password);
    if (root.empty())
        return {};
    StartProgramOnce();
    RegisterInformixEngine(TVNTDBManager::Current());
    options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("INFORMIX_DRIVER", defName, true);
    Ref<IVNTDefinition> def = mgr->GetDefs()->FindDefinition(defName);
    if (!def)
        return {};
    def->SetAsString("HOSTNAME", "localhost");
    def->SetAsString("SERVERNAME", server);
    def->SetAsString("STOREPW", "1");
    SetDefinitionSecret(def.get(), "LOGIN", user);
    SetDefinitionSecret(def.get(), "PASSWORD", password);
    TSettingsDefinition s;
    InitSetting(s);
    if (adjust)
        adjust(s);
    return WriteSchemaFile(options.SchemaFile, s, *mgr->GetDefs()) ? root : std::string();
}

} // namespace vnt::test
