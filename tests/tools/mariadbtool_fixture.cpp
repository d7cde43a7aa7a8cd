/*
 * SetUpPlace fills the place, prompter and second connection, and ConnectMain builds on them,
 * reading the server's name and database from the place. A skip or failure part-way leaves some of
 * them empty, so TearDown tests each before use.
 */
#include "mariadbtool_fixture.h"

#include <QPlainTextEdit>

namespace vnt::test {

void TMariaDbToolTest::SetUpPlace(const std::string &tag)
{
    place = MakeMariaDbPlace(tag);
    if (!place)
        GTEST_SKIP() << "no private MariaDB server (run ./test)";
    prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    other = place->Other();
    ASSERT_TRUE(other);
}

void TMariaDbToolTest::TearDown()
{
    if (other)
        other->Disconnect();
    if (place)
        place->Drop();
    if (main) {
        main->ShutDown();
        main.reset();
    }
    SetPrompter(nullptr);
}

TVNTTreeNode *TMariaDbToolTest::ConnectMain(const std::function<void(TfrmMain &)> &install)
{
    TMainOptions options;
    // Each failure here reports itself and returns null, so the caller has only to stop on a null
    // node.
    if (!MainOptionsIn(mainDir, options)) {
        ADD_FAILURE() << "no settings file in " << mainDir.path().toStdString();
        return nullptr;
    }
    main = std::make_unique<TfrmMain>(options);
    install(*main);
    main->show();
    TVNTTreeNode *server = main->ServerNode(place->DefName);
    if (!server || !main->DoConnect(server)) {
        ADD_FAILURE() << "not connected: " << main->mmoMessages->toPlainText().toStdString();
        return nullptr;
    }
    // The server's children are listed first; the search by caption needs them.
    main->RefreshDB(server);
    return ChildCaptioned(server, place->Database);
}

} // namespace vnt::test
