#pragma once
// A tool window's test on a database of its own on the private MariaDB server: a
// second session (`other`) judges every change from the server's side, a scripted
// prompter answers, and a main window, when the test makes one, goes last, as it
// hears the connections' disconnects.
#include "mainwindow/VNTMainForm.h"
#include "tools_fixture.h"
#include "ui/VNTPrompter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vnt::test {

class TMariaDbToolTest : public ::testing::Test {
protected:
    // Skips the test without the private server.
    void SetUpPlace(const std::string &tag);
    void TearDown() override;
    void Exec(const std::string &sql) { ASSERT_EQ(place->Conn->ExecDirect(sql), 0) << sql; }
    // A shown main window with the tools `install` wires in, connected to the place's
    // server with its databases listed; the node of the place's database, or null.
    TVNTTreeNode *ConnectMain(const std::function<void(TfrmMain &)> &install);

    std::optional<TMariaDbPlace> place;
    Ref<IVNTConnection> other;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    QTemporaryDir mainDir;
    std::unique_ptr<TfrmMain> main;
};

} // namespace vnt::test
