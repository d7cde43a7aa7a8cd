#pragma once
// The main window's benchmarks on the private MariaDB server (the VNT_MARIADB_*
// environment of scripts/bench): the definition "Bench" in the program's settings
// file and the login prompt answered with its password.
#include "bench_program.h"
#include "mariadb_bench_def.h"
#include "core/VNTDBManager.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "mainwindow/VNTLoginDlg.h"
#include "mainwindow/VNTSchemaFile.h"
#include "ui/VNTPrompter.h"

#include <QLineEdit>

#include <memory>
#include <string>

namespace vnt::bench {

// A prompter that answers the login prompt of a server without a stored password.
inline std::shared_ptr<TVNTScriptedPrompter> LoginPrompter()
{
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    prompter->dialogs.push_back([password = Env("VNT_MARIADB_PASSWORD")](QDialog &d) {
        if (auto *login = dynamic_cast<TfrmPasswort *>(&d))
            login->edtPasswort->setText(QString::fromStdString(password));
        return int(QDialog::Accepted);
    });
    return prompter;
}

// The definition "Bench", written into the settings file the main window reads.
inline void WriteBenchDefinition()
{
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("MYSQL_DRIVER", "Bench", true);
    Ref<IVNTDefinition> def = mgr->GetDefs()->FindDefinition("Bench");
    def->SetAsString("HOSTNAME", Env("VNT_MARIADB_HOST"));
    def->SetAsString("PORT", Env("VNT_MARIADB_PORT"));
    def->SetAsString("LIBRARY_PATH", "libmariadb.so.3");
    SetDefinitionSecret(def.get(), "LOGIN", Env("VNT_MARIADB_USER"));
    SetDefinitionSecret(def.get(), "PASSWORD", Env("VNT_MARIADB_PASSWORD"));
    TSettingsDefinition s;
    InitSetting(s);
    WriteSchemaFile(ProgramFolders().UserDir + SchemaFileName, s, *mgr->GetDefs());
}

} // namespace vnt::bench
