// The server-definitions dialog and the server node as a user meets them: copies
// in a row, ping of what is shown, the tree after the dialog, renaming in place,
// refreshing a server, a closed port, a changed password and a failed change of
// the login with unsaved editor text.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTLanguage.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTLoginDlg.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow/VNTServerDefs.h"
#include "mainstart_fixture.h"
#include "mainwindow_fixture.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <unistd.h>

using namespace vnt;

namespace {

using vnt::test::ChildNamed;

// Asks the manager anew on each call, so it sees a definition made or renamed a moment ago. The
// Ref is null if no definition has this name, and callers that are not sure check it first.
Ref<IVNTDefinition> Definition(const std::string &name)
{
    return VNTGetInterface<IVNTDBManager>()->GetDefs()->FindDefinition(name);
}

// Drives the real main window and the real dialog against a scripted engine. The tests set what
// the engine will answer in test::Script(), queue the user's part of each dialog with the
// prompter, trigger the action, and then look at the tree, at the questions asked and at the
// settings file.
class DefinitionsTest : public test::TMainStartTest {
protected:
    void SetUp() override
    {
        TMainStartTest::SetUp();
        // The script is shared by all tests of the process, so each begins with a port that
        // answers, whatever the one before it left.
        test::Script().portOpen = 1;
    }
    void TearDown() override
    {
        // The window goes first, while everything the base class prepared for it is still there.
        // Only then is the script put back to its usual password and databases, which several
        // tests here change.
        w.reset();
        TMainStartTest::TearDown();
        test::Script().portOpen = 1;
        std::lock_guard<std::mutex> l(test::Script().lock);
        test::Script().password = "secret";
        test::Script().databases = {"sales", "archive"};
    }
    // A started main window with the given definitions of the scripted engine.
    void Start(std::initializer_list<const char *> names)
    {
        // The definitions and the settings file must be there before the window is made, since it
        // reads them when it starts. Each host is derived from the name: "Origin" gets
        // "Origin.example".
        for (const char *name : names)
            test::AddTreeDefinition(name, std::string(name) + ".example");
        WriteSettings();
        w = std::make_unique<TfrmMain>(options);
        w->show();
        QTest::qWait(20);
    }
    // Runs the definitions dialog with `script` as the user's work in it.
    void InDialog(std::function<void(TfrmServerDefs &)> script)
    {
        // Queued before the action, because the action opens the dialog modally and returns only
        // when it is done. The dialog counts as accepted only if it reports a change, as when a
        // user closes it. The reference cast throws if some other dialog opens first.
        prompter->dialogs.push_back([script](QDialog &d) {
            auto &dlg = dynamic_cast<TfrmServerDefs &>(d);
            script(dlg);
            return dlg.Changed() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        w->actServerDefinitionExecute();
    }
    // Keys as the user presses them: to the widget that has the focus.
    static void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Nothing has the focus while no window of the program is active, so the dialog must have
        // been shown with ShowForKeys or by hand. A failed ASSERT leaves this helper, not the
        // calling test.
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, key, mods);
    }
    static void Type(const QString &text)
    {
        // The focus is looked up again for each character, because a key may move it: in the
        // settings list the first one may open an editor that has to receive the rest.
        for (const QChar c : text) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            QTest::keyClicks(focus, QString(c));
        }
    }
    // The dialog on screen with its keyboard, the focus in the name field.
    static void ShowForKeys(TfrmServerDefs &dlg)
    {
        dlg.show();
        dlg.activateWindow();
        // Setting the focus has a visible effect only in an active window, so the wait comes
        // before setFocus and the check after it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        QTest::qWait(20);
        dlg.cbeSchema->lineEdit()->setFocus();
        ASSERT_TRUE(dlg.cbeSchema->lineEdit()->hasFocus());
    }
    // A stored definition of the MySQL engine with host, port, client library and
    // login, made before the window starts.
    static Ref<IVNTDefinition> MySqlDefinition(const char *name, const std::string &host, const std::string &port)
    {
        // The engine has to be known to the manager before InitConnParams is asked for its driver.
        // If the definition was not made, the caller gets a null Ref, which is why callers assert
        // the result.
        RegisterMySqlEngine(TVNTDBManager::Current());
        VNTGetInterface<IVNTDBManager>()->InitConnParams("MYSQL_DRIVER", name, true);
        Ref<IVNTDefinition> d = Definition(name);
        if (d) {
            d->SetAsString("HOSTNAME", host);
            d->SetAsString("PORT", port);
            d->SetAsString("LIBRARY_PATH", "libmariadb.so.3");
            // The login is written through the function for secrets and not as a plain string, and
            // the tests read it back with its counterpart, GetDefinitionSecret.
            SetDefinitionSecret(d.get(), "LOGIN", "maria");
        }
        return d;
    }
    // The definitions block of the settings file as it stands.
    std::vector<char> StoredBlock() const
    {
        // Returns a copy, as the content read is local. A file that could not be read gives an
        // empty vector, so two failed reads would compare as equal; a caller has to check for
        // empty before it compares.
        const TSchemaFileRead r = ReadSchemaFile(options.SchemaFile);
        return r.State == TSchemaFileState::Read ? std::vector<char>(r.Content.DefinitionsBlock.begin(),
                                                                      r.Content.DefinitionsBlock.end())
                                                 : std::vector<char>();
    }
    bool Asked(int id) const
    {
        Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>();
        // Compares only the first 20 characters, because names and values are filled in further on
        // in many texts. Two texts with the same beginning are not told apart, and an id whose
        // entry is empty would match any question.
        const QString text = QString::fromStdString(lang->Entry(id));
        for (const auto &a : prompter->asked)
            if (a.text.startsWith(text.left(20)))
                return true;
        return false;
    }

    // Null until Start has run; a test that needs its definitions prepared in another way does
    // that first.
    std::unique_ptr<TfrmMain> w;
};

// The second copy is made while the first still has its placeholder name. Both must be objects of
// their own with different names, and naming and saving the second must leave the first and the
// original alone.
TEST_F(DefinitionsTest, CopiesInARowAreCopiesOfTheirOwn)
{
    Start({"Origin"});
    Ref<IVNTDefinition> first, second;
    InDialog([&](TfrmServerDefs &dlg) {
        dlg.SelectName(QStringLiteral("Origin"));
        dlg.actKopierenExecute();
        // Edited gives the definition the dialog is showing, which after a copy is the new one.
        // The Refs keep both alive after the dialog is gone, so they can be checked at the end.
        first = dlg.Edited();
        dlg.actKopierenExecute();
        second = dlg.Edited();
        ASSERT_TRUE(first && second);
        EXPECT_NE(first.get(), second.get());
        EXPECT_NE(first->GetName(), second->GetName());
        // The placeholder name of either is refused.
        EXPECT_FALSE(dlg.DatenSpeichern(false));
        dlg.cbeSchema->setEditText(QStringLiteral("Second"));
        // Text in the name field alone does not rename anything; ConfirmName does, and saving is
        // refused until the placeholder is gone.
        dlg.ConfirmName();
        dlg.SetField(QStringLiteral("HOSTNAME"), QStringLiteral("second.example"));
        EXPECT_TRUE(dlg.DatenSpeichern(false));
    });
    EXPECT_EQ(second->GetName(), "Second");
    EXPECT_EQ(second->GetAsString("HOSTNAME"), "second.example");
    EXPECT_NE(first->GetAsString("HOSTNAME"), "second.example");
    EXPECT_EQ(Definition("Origin")->GetAsString("HOSTNAME"), "Origin.example");
    EXPECT_TRUE(w->ServerNode("Second"));
}

TEST_F(DefinitionsTest, ACopyOfAMySqlDefinitionIsOneWithAllItsFields)
{
    RegisterMySqlEngine(TVNTDBManager::Current());
    // A real socket on a port chosen by the system, so that the ping below finds something
    // listening. It has to live until the dialog is closed.
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
    const std::string port = std::to_string(listening.serverPort());
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("MYSQL_DRIVER", "Maria", true);
    Ref<IVNTDefinition> source = Definition("Maria");
    ASSERT_TRUE(source);
    // Values that differ from what a new definition would plausibly hold, so that a field left out
    // of the copy shows up. The login is checked apart from these, as it is kept as a secret.
    const std::pair<const char *, std::string> fields[] = {
        {"HOSTNAME", "127.0.0.1"}, {"PORT", port},          {"COMPRESS", "1"},
        {"TIMEOUT", "7"},          {"LIBRARY_PATH", "/opt/client/libmariadb.so.3"},
    };
    for (const auto &[key, value] : fields)
        source->SetAsString(key, value);
    SetDefinitionSecret(source.get(), "LOGIN", "maria");
    Start({"Other"});
    Ref<IVNTDefinition> copy;
    InDialog([&](TfrmServerDefs &dlg) {
        dlg.SelectName(QStringLiteral("Maria"));
        dlg.actKopierenExecute();
        copy = dlg.Edited();
        ASSERT_TRUE(copy && copy.get() != source.get());
        EXPECT_EQ(copy->GetDriver(), "MYSQL_DRIVER");
        for (const auto &[key, value] : fields)
            EXPECT_EQ(dlg.Field(QLatin1String(key)).toStdString(), value) << key;
        EXPECT_EQ(dlg.Field(QStringLiteral("LOGIN")), QStringLiteral("maria"));
        dlg.grab().save(QStringLiteral(VNT_BINARY_DIR "/serverdefs_copy.png"));
        // The copy's host is known: Ping probes its port.
        ASSERT_TRUE(dlg.btnPing->isEnabled());
        // Cleared directly before the click, so the answer looked for can only come from this ping
        // and not from an earlier message.
        prompter->asked.clear();
        dlg.btnPing->click();
        EXPECT_TRUE(Asked(21011)) << (prompter->asked.empty() ? std::string() : prompter->asked.front().text.toStdString());
        dlg.cbeSchema->setEditText(QStringLiteral("Maria 2"));
        dlg.ConfirmName();
        EXPECT_TRUE(dlg.DatenSpeichern(false));
    });
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetName(), "Maria 2");
    // The same fields were compared in the dialog before. This second pass looks at the definition
    // itself after saving, so a value that was shown but not stored is noticed.
    for (const auto &[key, value] : fields)
        EXPECT_EQ(copy->GetAsString(key), value) << key;
    EXPECT_TRUE(w->ServerNode("Maria 2"));
}

// A node finds its definition by the index it carries; an index that no longer
// points at the node's own definition (the list changed since the node was made)
// or that lies beyond the list finds it by name.
TEST_F(DefinitionsTest, ANodeFindsItsDefinitionWhateverIndexItCarries)
{
    Start({"First", "Second", "Third"});
    TVNTTreeNode *third = w->ServerNode("Third");
    ASSERT_TRUE(third);
    TServerDefinitionV1 *own = w->Settings()->GetSchemaByName("Third");
    ASSERT_TRUE(own);
    // 2 is the node's own place, 0 and 1 are the places of its neighbours and 99 lies beyond the
    // list. The index is overwritten by hand, and each time the same object must be found.
    for (const int index : {2, 0, 1, 99}) {
        SCOPED_TRACE(index);
        TfrmMain::NodeInfo(third)->DefIndex = index;
        EXPECT_EQ(w->CurDefinition(third), own);
    }
}

// A value is one line of the settings file: a line feed, a carriage return or
// another control character where the user enters a value is refused with a word,
// and nothing changes; a "=" is part of the value. The file read back holds what
// was entered and nothing else.
TEST_F(DefinitionsTest, AValueWithALineBreakIsRefusedWhereItIsEntered)
{
    RegisterMySqlEngine(TVNTDBManager::Current());
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("MYSQL_DRIVER", "Maria", true);
    Ref<IVNTDefinition> source = Definition("Maria");
    ASSERT_TRUE(source);
    // STOREPW and LIBRARY_PATH are given known values here because the refused values below try to
    // bring in a second line for one of them. At the end both must read as entered.
    source->SetAsString("HOSTNAME", "db.example");
    source->SetAsString("PORT", "3306");
    source->SetAsString("STOREPW", "0");
    source->SetAsString("LIBRARY_PATH", "/usr/lib/libmariadb.so.3");
    SetDefinitionSecret(source.get(), "LOGIN", "maria");
    Start({"Other"});
    // The first seven values are refused: line feed, carriage return, both together, and a tab.
    // The last four contain only "=" and are taken. They stay in the definition from one case to
    // the next and are what the file is checked for at the end.
    const struct {
        const char *field; // empty: the name
        const char *value;
        bool taken;
    } cases[] = {
        {"", "Maria\nLIBRARY_PATH=/opt/x/evil.so", false},
        {"", "Maria\rSTOREPW=1", false},
        {"HOSTNAME", "db\nSTOREPW=1", false},
        {"HOSTNAME", "db\r\nLIBRARY_PATH=/opt/x/evil.so", false},
        {"LOGIN", "maria\nSTOREPW=1", false},
        {"LIBRARY_PATH", "/opt/x/evil.so\rSTOREPW=1", false},
        {"LIBRARY_PATH", "/opt/x\t/lib.so", false},
        {"", "Maria=Prod", true},
        {"HOSTNAME", "db=1.example", true},
        {"LOGIN", "maria=admin", true},
        {"LIBRARY_PATH", "/opt/a=b/libmariadb.so.3", true},
    };
    InDialog([&](TfrmServerDefs &dlg) {
        dlg.SelectName(QStringLiteral("Maria"));
        for (const auto &c : cases) {
            SCOPED_TRACE(c.value);
            prompter->asked.clear();
            const QString value = QString::fromUtf8(c.value);
            const QString field = QString::fromLatin1(c.field);
            if (field.isEmpty()) {
                dlg.cbeSchema->setEditText(value);
                EXPECT_EQ(dlg.ConfirmName(), c.taken);
                // The name equals the typed text exactly when it was taken; otherwise it is still
                // the earlier one. The same comparison is made for fields below.
                EXPECT_EQ(dlg.Edited()->GetName() == c.value, c.taken);
            } else {
                dlg.SetField(field, value);
                EXPECT_EQ(dlg.Field(field) == value, c.taken);
            }
            // 64070 is the refusal of a name, 64071 that of a field. The check works both ways: a
            // value that was taken must not raise the message.
            EXPECT_EQ(Asked(field.isEmpty() ? 64070 : 64071), !c.taken);
            if (c.taken) {
                EXPECT_TRUE(dlg.DatenSpeichern(false))
                    << (prompter->asked.empty() ? std::string() : prompter->asked.back().text.toStdString());
            }
        }
        // A value the inspector shows without having passed its check is not saved either.
        prompter->asked.clear();
        // Puts the value straight into the inspector, past the check that SetField makes. Saving
        // has to check again, and the host saved before stays "db=1.example".
        dlg.Obi->SetValueByName(QStringLiteral("HOSTNAME"), QStringLiteral("db\nSTOREPW=1"));
        EXPECT_FALSE(dlg.DatenSpeichern(false));
        EXPECT_TRUE(Asked(64071));
    });
    ASSERT_TRUE(w->SaveSchemas());

    TSchemaFileRead r = ReadSchemaFile(options.SchemaFile);
    ASSERT_EQ(r.State, TSchemaFileState::Read) << r.Error;
    // The stored block is loaded into a separate list, so the values come from the file and not
    // from the definitions still in memory. QBuffer works on this array without copying it, so
    // bytes must outlive buffer.
    QByteArray bytes(r.Content.DefinitionsBlock.data(), qsizetype(r.Content.DefinitionsBlock.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Ref<IVNTDefinitions> stored(TVNTObject::Create<TVNTDefinitions>());
    ASSERT_TRUE(stored->Load(buffer));
    Ref<IVNTDefinition> d = stored->FindDefinition("Maria=Prod");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetAsString("HOSTNAME"), "db=1.example");
    EXPECT_EQ(d->GetAsString("STOREPW"), "0");
    EXPECT_EQ(d->GetAsString("LIBRARY_PATH"), "/opt/a=b/libmariadb.so.3");
    EXPECT_EQ(GetDefinitionSecret(d.get(), "LOGIN"), "maria=admin");
    // Goes through every definition, not just the renamed one, since a value broken over two lines
    // could also have shown up as an entry elsewhere.
    for (int i = 0; i < stored->GetCount(); ++i) {
        Ref<IVNTDefinition> any = stored->GetItems(i);
        EXPECT_TRUE(IsOneLineValue(any->GetName())) << any->GetName();
        EXPECT_EQ(any->GetAsString("LIBRARY_PATH").find("evil"), std::string::npos) << any->GetName();
    }
}

TEST_F(DefinitionsTest, APortThatIsNoPortNumberIsRefusedWhereItIsTyped)
{
    RegisterMySqlEngine(TVNTDBManager::Current());
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("MYSQL_DRIVER", "Maria", true);
    Ref<IVNTDefinition> source = Definition("Maria");
    ASSERT_TRUE(source);
    source->SetAsString("HOSTNAME", "db.example");
    source->SetAsString("PORT", "3306");
    source->SetAsString("LIBRARY_PATH", "/usr/lib/libmariadb.so.3");
    Start({"Other"});
    // The three texts stand for three reasons: 1708 for something that is no number, 1710 for one
    // above 65535, 1709 for a negative one. 65535 is the highest port and is taken, 65536 the
    // first that is not.
    const struct {
        const char *typed;
        const char *kept;
        int said; // the refusal's text, 0: taken
    } cases[] = {
        {"localhost", "3306", 1708},
        {"33o6", "3306", 1708},
        {"65536", "3306", 1710},
        {"99999", "3306", 1710},
        {"-1", "3306", 1709},
        {"65535", "65535", 0},
        {"3307", "3307", 0},
    };
    InDialog([&](TfrmServerDefs &dlg) {
        dlg.SelectName(QStringLiteral("Maria"));
        for (const auto &c : cases) {
            SCOPED_TRACE(c.typed);
            prompter->asked.clear();
            // DoNewText hands over the text as the inspector does after typing, so its check runs.
            // On a refusal the old value must be back both in the inspector's row and in the
            // dialog's field.
            dlg.Obi->DoNewText(dlg.Obi->RowByName(QStringLiteral("PORT")), QString::fromLatin1(c.typed));
            EXPECT_EQ(dlg.Obi->GetValueByName(QStringLiteral("PORT")), QString::fromLatin1(c.kept));
            EXPECT_EQ(dlg.Field(QStringLiteral("PORT")), QString::fromLatin1(c.kept));
            // Exactly one message for a refusal and none otherwise, so a port checked twice on its
            // way would fail here.
            EXPECT_EQ(prompter->asked.size(), c.said ? 1u : 0u);
            if (c.said) {
                EXPECT_TRUE(Asked(c.said));
            }
            // Back to the first value, so each row starts from it.
            dlg.Obi->DoNewText(dlg.Obi->RowByName(QStringLiteral("PORT")), QStringLiteral("3306"));
        }
        // The loop ends with the first value back in place, so a different port is entered once
        // more to show that a valid one is saved too.
        dlg.Obi->DoNewText(dlg.Obi->RowByName(QStringLiteral("PORT")), QStringLiteral("3307"));
        EXPECT_TRUE(dlg.DatenSpeichern(false));
    });
    EXPECT_EQ(Definition("Maria")->GetAsString("PORT"), "3307");
}

TEST_F(DefinitionsTest, PingOfAPortOutsideTheRangeSaysTheServerWasNotReached)
{
    // A settings file of an older version may hold such a port. A listener waits
    // on a free port p; p + 65536 cut to 16 bits is p (as 99999 is 34463): the
    // probe must not reach it.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const int p = listener.serverPort();
    RegisterMySqlEngine(TVNTDBManager::Current());
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("MYSQL_DRIVER", "Old", true);
    Ref<IVNTDefinition> old = Definition("Old");
    ASSERT_TRUE(old);
    old->SetAsString("HOSTNAME", "127.0.0.1");
    old->SetAsString("LIBRARY_PATH", "libmariadb.so.3");
    Start({"Other"});
    // Both numbers leave p when cut to 16 bits: for p = 40000 they are 105536 and 171072. The
    // second shows that taking 65536 off once is not enough to get past the check.
    for (const int port : {p + 65536, p + 2 * 65536}) {
        SCOPED_TRACE(port);
        // Written to the definition directly, because the dialog would refuse such a port when it
        // is typed.
        Definition("Old")->SetAsString("PORT", std::to_string(port));
        prompter->asked.clear();
        InDialog([&](TfrmServerDefs &dlg) {
            dlg.SelectName(QStringLiteral("Old"));
            dlg.actPingExecute();
        });
        ASSERT_EQ(prompter->asked.size(), 1u);
        EXPECT_FALSE(Asked(21011)) << prompter->asked.front().text.toStdString();
        EXPECT_EQ(prompter->asked.front().type, TMsgDlgType::mtError);
        // Looks from the listener's side: no connection may arrive within 200 ms. The message
        // alone would not show whether the port had been contacted.
        EXPECT_FALSE(listener.waitForNewConnection(200)) << "the probe reached port " << p;
    }
}

TEST_F(DefinitionsTest, BehindAProxyTheDialogSaysWhichServersCanBeReached)
{
    Start({"Inside"});
    // With host and port in the variable the notice names them, without the scheme. A value
    // without a port gives the general text, and without the variable there is no notice at all.
    const struct {
        const char *proxy; // http_proxy, or none
        const char *notice;
    } cases[] = {
        {nullptr, nullptr},
        {"http://proxy.example:3128", "Es können nur Server benutzt werden, die innerhalb des Proxy proxy.example:3128 liegen"},
        {"proxyhost", "Es können nur Server benutzt werden, die innerhalb des Proxy liegen"},
    };
    for (const auto &c : cases) {
        if (c.proxy)
            qputenv("http_proxy", c.proxy);
        else
            qunsetenv("http_proxy");
        prompter->asked.clear();
        // An empty script: the notice comes from opening the dialog, without anything being done
        // in it.
        InDialog([](TfrmServerDefs &) {});
        if (!c.notice) {
            EXPECT_TRUE(prompter->asked.empty());
            continue;
        }
        ASSERT_EQ(prompter->asked.size(), 1u) << c.proxy;
        EXPECT_EQ(prompter->asked[0].text, QString::fromUtf8(c.notice));
        EXPECT_EQ(prompter->asked[0].type, TMsgDlgType::mtInformation);
    }
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow.
    qunsetenv("http_proxy");
}

TEST_F(DefinitionsTest, PingProbesTheShownValuesAndLeavesTheSavedOnes)
{
    Start({"Pinged"});
    struct Case {
        int port;
        int textId;
        TMsgDlgType kind;
    };
    // An open port must give text 21011 as information, a closed one 21018 as an error. Each case
    // opens the dialog anew, and since nothing is saved, both start from the same stored host.
    for (const Case &c : {Case{1, 21011, TMsgDlgType::mtInformation}, Case{0, 21018, TMsgDlgType::mtError}}) {
        test::Script().portOpen = c.port;
        prompter->asked.clear();
        InDialog([&](TfrmServerDefs &dlg) {
            dlg.SelectName(QStringLiteral("Pinged"));
            dlg.SetField(QStringLiteral("HOSTNAME"), QStringLiteral("shown.example"));
            dlg.actPingExecute();
        });
        {
            std::lock_guard<std::mutex> l(test::Script().lock);
            // The probe went to the host typed into the dialog, while the stored definition,
            // checked below, still has the old one. The script is read under its lock, as the
            // engine writes it.
            EXPECT_EQ(test::Script().probedHost, "shown.example");
        }
        ASSERT_FALSE(prompter->asked.empty());
        EXPECT_TRUE(Asked(c.textId)) << prompter->asked.front().text.toStdString();
        EXPECT_EQ(prompter->asked.front().type, c.kind);
        EXPECT_EQ(Definition("Pinged")->GetAsString("HOSTNAME"), "Pinged.example");
    }
}

TEST_F(DefinitionsTest, TheDialogKeepsOpenServersOpenAndRefreshListsDatabasesAnew)
{
    Start({"Open", "Zulu"});
    TVNTTreeNode *server = w->ServerNode("Open");
    ASSERT_TRUE(server && w->DoConnect(server));
    TVNTTreeNode *sales = ChildNamed(server, "sales");
    ASSERT_TRUE(sales);
    // Expanding a node below the server makes it visible if the tree is built anew: a new node
    // would be closed again.
    w->vstServer->expand(w->Model->IndexOf(sales));

    InDialog([&](TfrmServerDefs &dlg) {
        dlg.actNeuExecute();
        dlg.cbeSchema->setEditText(QStringLiteral("New"));
        dlg.ConfirmName();
        dlg.SetField(QStringLiteral("DRIVERNAME"), QString::fromLatin1(test::TreeDriverId));
        QTest::qWait(10);
        dlg.SetField(QStringLiteral("HOSTNAME"), QStringLiteral("new.example"));
        EXPECT_TRUE(dlg.DatenSpeichern(false));
    });
    // Compares addresses: the nodes must be the same objects as before, not new ones with the same
    // captions. Otherwise the open connection and the expanded branch would be lost whenever the
    // dialog changes something.
    EXPECT_EQ(w->ServerNode("Open"), server);
    EXPECT_EQ(ChildNamed(server, "sales"), sales);
    EXPECT_TRUE(w->IsExpanded(sales));
    // The new one in its place by name.
    TVNTTreeNode *added = w->ServerNode("New");
    ASSERT_TRUE(added);
    auto row = [&](TVNTTreeNode *n) { return w->Model->IndexOf(n).row(); };
    // "New" sorts directly before "Open", so its row must be one less. Appended at the end it
    // would stand after "Zulu".
    EXPECT_EQ(row(added) + 1, row(server));

    // Refreshing the server node lists its databases anew.
    {
        std::lock_guard<std::mutex> l(test::Script().lock);
        // The server gets a further database only after the tree was filled, so its node can
        // appear only if the refresh asks the server again.
        test::Script().databases.push_back("fresh");
    }
    // The refresh works on the focused node, so the server has to be focused first.
    w->FocusNode(server);
    w->actRefreshTree->trigger();
    EXPECT_TRUE(ChildNamed(server, "fresh"));
}

TEST_F(DefinitionsTest, ANewDefinitionsNameIsSelectedSoTypingReplacesIt)
{
    Start({"Open"});
    InDialog([&](TfrmServerDefs &dlg) {
        dlg.show();
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        // Strg+N is the shortcut of this button.
        EXPECT_EQ(dlg.btnNeu->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        dlg.btnNeu->click();
        QTest::qWait(50);
        QLineEdit *name = dlg.cbeSchema->lineEdit();
        ASSERT_TRUE(name);
        EXPECT_TRUE(name->hasFocus());
        // A new definition gets a name beginning with UNNAMED. It has to be selected as a whole,
        // or the typed name would be added to it.
        EXPECT_TRUE(name->selectedText().startsWith(QStringLiteral("UNNAMED"))) << name->text().toStdString();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("maria"));
        EXPECT_EQ(name->text(), QStringLiteral("maria"));
        dlg.hide();
    });
}

TEST_F(DefinitionsTest, RenamingAServerNodeInPlace)
{
    Start({"Alpha", "Beta"});
    // Goes the way of the user: focus the node, start renaming, fill in the editor that appears
    // inside the tree, press Return. The short wait lets the tree finish with the editor before
    // the result is looked at.
    auto rename = [&](TVNTTreeNode *node, const QString &text) {
        w->FocusNode(node);
        w->actRename->trigger();
        auto *edit = w->vstServer->viewport()->findChild<QLineEdit *>(QStringLiteral("edtRename"));
        ASSERT_TRUE(edit);
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::qWait(10);
    };
    TVNTTreeNode *alpha = w->ServerNode("Alpha");
    rename(alpha, QStringLiteral("Gamma"));
    // The node is the same object under its new name, so a rename does not rebuild the tree. The
    // definition is found under the new name as well.
    EXPECT_EQ(w->ServerNode("Gamma"), alpha);
    EXPECT_TRUE(Definition("Gamma"));
    EXPECT_TRUE(prompter->asked.empty());

    // A name in use is refused, and the user is told so.
    rename(alpha, QStringLiteral("Beta"));
    // After a refusal the node keeps the name of the last successful rename, "Gamma", and the
    // message quotes the name that was in use.
    EXPECT_EQ(alpha->NodeData()->Caption(), "Gamma");
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_TRUE(prompter->asked[0].text.contains(QStringLiteral("\"Beta\"")));

    // So is one with a line break, a line of its own in the settings file.
    prompter->asked.clear();
    rename(alpha, QStringLiteral("Gamma\nLIBRARY_PATH=/opt/x/evil.so"));
    EXPECT_EQ(alpha->NodeData()->Caption(), "Gamma");
    EXPECT_TRUE(Definition("Gamma"));
    EXPECT_TRUE(Asked(64070));
}

// Another copy of the program changed a definition this one changes too: the
// save keeps the other's fields, this one's where both changed one, and says so.
TEST_F(DefinitionsTest, ASaveSaysWhichFieldsAnotherProgramChangedToo)
{
    Start({"Shared"});
    // Saves once so that both programs start from the same stored state. It is repeated for up to
    // five seconds, since right after the start the window may not be ready to save.
    ASSERT_TRUE(test::WaitUntil([&] { return !w->SchemaFileDamaged() && w->SaveSchemas(); }, 5000));
    {
        // The other program, started on the same file.
        TSchemaFileRead r = ReadSchemaFile(options.SchemaFile);
        ASSERT_EQ(r.State, TSchemaFileState::Read) << r.Error;
        QByteArray bytes(r.Content.DefinitionsBlock.data(), qsizetype(r.Content.DefinitionsBlock.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        Ref<IVNTDefinitions> other(TVNTObject::Create<TVNTDefinitions>());
        ASSERT_TRUE(other->Load(buffer));
        // The baseline has to be taken before the changes below. It is what the writer compares
        // with to tell the fields changed here from those merely loaded.
        TDefinitionBaseline baseline = StoredDefinitions(*other);
        TSchemaFileSeen seen = r.Seen;
        other->FindDefinition("Shared")->SetAsString("HOSTNAME", "other.example");
        other->FindDefinition("Shared")->SetAsString("TIMEOUT", "45");
        ASSERT_TRUE(WriteSchemaFile(options.SchemaFile, *r.Content.Settings, *other, &baseline, &seen));
    }
    // Both programs change HOSTNAME, the other one alone changes TIMEOUT, and this one alone
    // changes CONNECT_RETRY. Only the first is a conflict, so the message names HOSTNAME but not
    // TIMEOUT, and the file ends up with "mine.example", 45 and 7.
    Definition("Shared")->SetAsString("HOSTNAME", "mine.example");
    Definition("Shared")->SetAsString("CONNECT_RETRY", "7");
    prompter->asked.clear();
    ASSERT_TRUE(w->SaveSchemas());
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_TRUE(Asked(64069));
    EXPECT_TRUE(prompter->asked[0].text.contains(QStringLiteral("\"Shared\"")));
    EXPECT_TRUE(prompter->asked[0].text.contains(QStringLiteral("HOSTNAME")));
    EXPECT_FALSE(prompter->asked[0].text.contains(QStringLiteral("TIMEOUT")));

    TSchemaFileRead r = ReadSchemaFile(options.SchemaFile);
    ASSERT_EQ(r.State, TSchemaFileState::Read) << r.Error;
    QByteArray bytes(r.Content.DefinitionsBlock.data(), qsizetype(r.Content.DefinitionsBlock.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Ref<IVNTDefinitions> stored(TVNTObject::Create<TVNTDefinitions>());
    ASSERT_TRUE(stored->Load(buffer));
    Ref<IVNTDefinition> d = stored->FindDefinition("Shared");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetAsString("HOSTNAME"), "mine.example");
    EXPECT_EQ(d->GetAsString("TIMEOUT"), "45");
    EXPECT_EQ(d->GetAsString("CONNECT_RETRY"), "7");
}

TEST_F(DefinitionsTest, AClosedPortEndsInTheConnectionErrorNotInAPrompt)
{
    Start({"Closed"});
    // The password is wrong as well, which would normally lead to a login prompt. With the port
    // closed that prompt would be of no use, so the closed port has to be noticed first.
    SetDefinitionSecret(Definition("Closed").get(), "PASSWORD", "wrong");
    test::Script().portOpen = 0;
    int prompts = 0;
    // Queued only to count: the dialog would be cancelled, and prompts stays 0 if none is opened.
    prompter->dialogs.push_back([&](QDialog &) { return ++prompts, int(QDialog::Rejected); });
    EXPECT_FALSE(w->DoConnect(w->ServerNode("Closed")));
    EXPECT_EQ(prompts, 0);
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].type, TMsgDlgType::mtError);
}

TEST_F(DefinitionsTest, AChangedPasswordIsTheOneTheNextLoginUses)
{
    Start({"Guarded"});
    Ref<IVNTDefinition> def = Definition("Guarded");
    // The definition is set to keep its password, so the new one has to be stored in it after the
    // change.
    def->SetAsString("STOREPW", "1");
    // The two entries are used in this order, and the second runs inside the first:
    // actPWAendernExecute opens the password dialog while the definitions dialog is still open.
    prompter->dialogs.push_back([](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmServerDefs &>(d);
        dlg.SelectName(QStringLiteral("Guarded"));
        dlg.actPWAendernExecute();
        return int(QDialog::Accepted);
    });
    prompter->dialogs.push_back([](QDialog &d) {
        auto &pw = dynamic_cast<TfrmChgPasswort &>(d);
        pw.edtAltesPW->setText(QStringLiteral("secret"));
        pw.edtNeuesPW->setText(QStringLiteral("fresh"));
        pw.edtPWWiederholung->setText(QStringLiteral("fresh"));
        EXPECT_TRUE(pw.ChangePW());
        return int(QDialog::Accepted);
    });
    w->actServerDefinitionExecute();
    EXPECT_EQ(GetDefinitionSecret(def.get(), "PASSWORD"), "fresh");
    {
        std::lock_guard<std::mutex> l(test::Script().lock);
        // The scripted server switches to the new password only after the dialog is done, since
        // "secret" had to be valid as the old one. From here on a login with the old password
        // would fail.
        test::Script().password = "fresh";
    }
    int prompts = 0;
    prompter->dialogs.push_back([&](QDialog &) { return ++prompts, int(QDialog::Rejected); });
    EXPECT_TRUE(w->DoConnect(w->ServerNode("Guarded")));
    EXPECT_EQ(prompts, 0);
}

TEST_F(DefinitionsTest, AFailedChangeOfTheLoginKeepsUnsavedEditorText)
{
    Start({"Switch"});
    TVNTTreeNode *server = w->ServerNode("Switch");
    ASSERT_TRUE(server && w->DoConnect(server));
    ASSERT_EQ(w->EditorTabs->EditorCount(), 1);
    w->EditorTabs->NewEditor();
    ASSERT_EQ(w->EditorTabs->EditorCount(), 2);
    // The editor made by hand gets the text, while the one opened on connecting stays empty.
    // Marking it as modified makes it count as unsaved.
    TfraSql *typed = w->EditorTabs->FraByIndex(1);
    typed->smmoSql->setText(QStringLiteral("select * from orders where id = 1"));
    typed->smmoSql->setModified(true);

    auto *engine = dynamic_cast<test::TTreeConnection *>(w->CurConnection(server).get());
    ASSERT_TRUE(engine);
    // Makes the engine refuse the change of login. The pointer was taken from a temporary Ref and
    // is valid only while the server keeps its connection, so it is used here and not after the
    // failed change.
    engine->Results["ChangeUser"] = 1;
    w->FocusNode(ChildNamed(server, "sales"));
    prompter->dialogs.push_back([](QDialog &d) {
        dynamic_cast<TfrmPasswort &>(d).edtPasswort->setText(QStringLiteral("nope"));
        return int(QDialog::Accepted);
    });
    w->actChangeUserExecute();
    // The failed change ends the connection, which is what would normally close the editors of
    // this server.
    EXPECT_EQ(w->ConnectedServers(), 0);
    ASSERT_EQ(w->EditorTabs->EditorCount(), 1) << "the tab without text goes, the other stays";
    EXPECT_EQ(w->EditorTabs->FraByIndex(1)->smmoSql->text(), QStringLiteral("select * from orders where id = 1"));
}

// Strg+C in the name field, where the dialog starts, makes a copy ("Kopieren"),
// not a copy of the field's text. Once the copy's name is confirmed with Return,
// "Übernehmen" (Strg+R) stores it in the settings file; "Beenden" (Strg+B) alone
// gives it its server node for this run and leaves the file as it was (a
// definition never saved is not written, and is gone at the next start).
TEST_F(DefinitionsTest, ACopyMadeByKeyIsSavedByItsKeyOrGetsItsNodeAtTheEnd)
{
    ASSERT_TRUE(MySqlDefinition("Origin", "origin.example", "3306"));
    Start({"Other"});
    const struct {
        const char *name;
        bool saved; // Strg+R before Strg+B
    } cases[] = {{"kopie", true}, {"entwurf", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because the first one adds its copy to the file. The check for
        // empty makes sure that the comparison at the end compares real content.
        const std::vector<char> before = StoredBlock();
        ASSERT_FALSE(before.empty());
        prompter->dialogs.push_back([&](QDialog &d) {
            auto &dlg = dynamic_cast<TfrmServerDefs &>(d);
            dlg.SelectName(QStringLiteral("Origin"));
            ShowForKeys(dlg);
            Ref<IVNTDefinition> source = dlg.Edited();
            Press(Qt::Key_C, Qt::ControlModifier);
            // The key is handled through the dialog's shortcut, so the test waits for another
            // definition to be shown instead of looking at once.
            EXPECT_TRUE(test::WaitUntil([&] { return dlg.Edited() && dlg.Edited() != source; }, 2000))
                << "Strg+C in the name field made no copy";
            QTest::qWait(20); // the offered name is selected: typing replaces it
            Type(QString::fromLatin1(c.name));
            Press(Qt::Key_Return);
            EXPECT_EQ(dlg.Edited()->GetName(), c.name);
            EXPECT_EQ(dlg.Field(QStringLiteral("HOSTNAME")), QStringLiteral("origin.example"));
            EXPECT_TRUE(dlg.btnUebernehmen->isEnabled());
            if (c.saved) {
                dlg.grab().save(QStringLiteral(VNT_BINARY_DIR "/serverdefs_copy_named.png"));
                Press(Qt::Key_R, Qt::ControlModifier);
                // The button is disabled once nothing is left to store, which marks the end of the
                // save; the dialog is closed only after that.
                EXPECT_TRUE(test::WaitUntil([&] { return !dlg.btnUebernehmen->isEnabled(); }, 2000));
            }
            Press(Qt::Key_B, Qt::ControlModifier);
            EXPECT_TRUE(test::WaitUntil([&] { return !dlg.isVisible(); }, 2000));
            // Passes on the result the dialog reached through its own key and does not compute it
            // from Changed, as InDialog does.
            return dlg.result();
        });
        w->actServerDefinitionExecute();
        EXPECT_TRUE(w->ServerNode(c.name));
        const std::vector<std::string> stored = test::DefinitionsInFile(options.SchemaFile);
        EXPECT_EQ(std::count(stored.begin(), stored.end(), std::string(c.name)), c.saved ? 1 : 0);
        if (!c.saved) {
            // Compares byte by byte, so not even the order or the spelling of the other
            // definitions may change. That is stricter than the count by name above.
            EXPECT_TRUE(StoredBlock() == before) << "the definitions in the file changed";
        }
    }
}

// Tab from the name field goes into the settings list, onto the first field the
// user can fill, never onto the driver: what is typed next lands there.
TEST_F(DefinitionsTest, TabFromTheNameFieldGoesToAFieldThatTakesTyping)
{
    Start({"Stored"});
    // Both cases must lead to the same row. In a new definition the driver was only just chosen,
    // so its fields have been set up a moment before Tab is pressed.
    const struct {
        const char *what;
        bool fresh; // a new definition, named first
    } cases[] = {{"a stored definition", false}, {"a new definition", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        InDialog([&](TfrmServerDefs &dlg) {
            ShowForKeys(dlg);
            if (c.fresh) {
                dlg.actNeuExecute();
                dlg.SetField(QStringLiteral("DRIVERNAME"), QString::fromLatin1(test::TreeDriverId));
                QTest::qWait(20);
                dlg.cbeSchema->lineEdit()->setFocus();
                dlg.cbeSchema->lineEdit()->selectAll();
                Type(QStringLiteral("Neu"));
                Press(Qt::Key_Return);
            }
            Press(Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), dlg.Obi);
            // The list having the focus is not enough: its focused row decides which field
            // receives the typing, and it must be the host.
            const TNodeData *row = dlg.Obi->FocusedRow();
            ASSERT_TRUE(row);
            EXPECT_EQ(row->FFieldName, QStringLiteral("HOSTNAME"));
            // Typed without a click or another key in between, and confirmed with Return; only
            // then does the dialog hold the value.
            Type(QStringLiteral("typed.example"));
            Press(Qt::Key_Return);
            EXPECT_EQ(dlg.Field(QStringLiteral("HOSTNAME")), QStringLiteral("typed.example"));
            dlg.hide();
        });
    }
}

// "Ping" is offered while a definition with a host is shown: after a delete that
// leaves another it probes that one, after the last one nothing.
TEST_F(DefinitionsTest, PingIsOfferedOnlyWithADefinitionToProbe)
{
    Start({"Gone", "Kept"});
    InDialog([&](TfrmServerDefs &dlg) {
        const struct {
            const char *deleted;
            // Holds for both the ping button and the shown definition: after "Gone" is deleted
            // "Kept" is shown and can be probed, after "Kept" there is none left.
            bool pingOffered;
        } steps[] = {{"Gone", true}, {"Kept", false}};
        for (const auto &s : steps) {
            SCOPED_TRACE(s.deleted);
            dlg.SelectName(QString::fromLatin1(s.deleted));
            ASSERT_TRUE(dlg.btnPing->isEnabled());
            // Answers the question before the delete. It is set in each round because an answer is
            // meant for one question.
            prompter->answers = {mrYes};
            dlg.actLoeschenExecute();
            EXPECT_LT(dlg.cbeSchema->findText(QString::fromLatin1(s.deleted)), 0);
            EXPECT_EQ(dlg.btnPing->isEnabled(), s.pingOffered);
            EXPECT_EQ(bool(dlg.Edited()), s.pingOffered);
            // Deleting leaves nothing to apply, also when another definition moves into its place.
            EXPECT_FALSE(dlg.btnUebernehmen->isEnabled());
        }
        dlg.grab().save(QStringLiteral(VNT_BINARY_DIR "/serverdefs_emptied.png"));
    });
}

// A connect that fails where no login can help (nothing answers on the port)
// says why in the client library's words, which the messages pane shows too;
// the pane keeps the engine's own line.
TEST_F(DefinitionsTest, AFailedConnectSaysWhyInTheServersWords)
{
    quint16 closed = 0;
    {
        QTcpServer probe;
        // Lets the system pick a free port and gives it up at the end of the block. After that
        // nothing answers on it, so the connection is refused at once instead of running into a
        // timeout.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closed = probe.serverPort();
    }
    ASSERT_TRUE(MySqlDefinition("Nobody", "127.0.0.1", std::to_string(closed)));
    Start({"Other"});
    // With a password stored, the connect can try the server straight away, so a prompt could only
    // come from the failure.
    SetDefinitionSecret(Definition("Nobody").get(), "PASSWORD", "nothing");
    TVNTTreeNode *server = w->ServerNode("Nobody");
    ASSERT_TRUE(server);
    EXPECT_FALSE(w->DoConnect(server));
    EXPECT_TRUE(prompter->dialogTitles.isEmpty()) << "no login prompt: another login cannot help";
    ASSERT_EQ(prompter->asked.size(), 1u);
    const QString said = prompter->asked[0].text.trimmed();
    EXPECT_EQ(prompter->asked[0].type, TMsgDlgType::mtError);
    EXPECT_FALSE(said.isEmpty());
    // The message must be more than the engine's general line. That line is still expected in the
    // messages pane, next to the detailed text.
    EXPECT_NE(said, QStringLiteral("Connection error"));
    // The text may reach the pane some time after the message, so it is waited for; on failure
    // both texts are printed.
    ASSERT_TRUE(test::WaitUntil([&] { return w->mmoMessages->toPlainText().contains(said); }, 5000))
        << said.toStdString() << " / " << w->mmoMessages->toPlainText().toStdString();
    EXPECT_TRUE(w->mmoMessages->toPlainText().contains(QStringLiteral("Connection error")));
}

// Run as a child process by the test below (skipped on its own): two definitions
// applied with "Übernehmen", then the program waits, dialog open, to be killed.
TEST_F(DefinitionsTest, ChildAppliesDefinitionsAndWaitsToBeKilled)
{
    // The variable carries the settings file the parent will read and marks the process as the
    // child. Without it the test would wait for a kill that never comes.
    const QByteArray target = qgetenv("VNT_APPLY_CHILD_SCHEMA");
    if (target.isEmpty())
        GTEST_SKIP() << "started as a child by AppliedDefinitionsOutliveAKilledProgram";
    // Set before Start, so that the window loads and stores its definitions in the parent's file.
    options.SchemaFile = target.toStdString();
    Start({"Origin"});
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmServerDefs &>(d);
        for (const char *name : {"Applied One", "Applied Two"}) {
            dlg.SelectName(QStringLiteral("Origin"));
            dlg.actKopierenExecute();
            dlg.cbeSchema->setEditText(QString::fromLatin1(name));
            dlg.ConfirmName();
            dlg.SetField(QStringLiteral("HOSTNAME"), QString::fromLatin1(name).replace(' ', '.'));
            if (!dlg.btnUebernehmen->isEnabled())
                ADD_FAILURE() << "Übernehmen is not offered for " << name;
            dlg.btnUebernehmen->click();
        }
        // The parent waits for this file, so it may appear only after both clicks on the button
        // have returned.
        QFile ready(QString::fromLocal8Bit(target) + QStringLiteral(".ready"));
        EXPECT_TRUE(ready.open(QIODevice::WriteOnly));
        ready.close();
        // pause returns after a handled signal, so it stands in a loop. The return below is not
        // reached; it gives the lambda the result type the prompter expects.
        for (;;)
            ::pause();
        return int(QDialog::Rejected);
    });
    w->actServerDefinitionExecute();
}

TEST_F(DefinitionsTest, AppliedDefinitionsOutliveAKilledProgram)
{
    const QString schema = dir.filePath(QStringLiteral("child.vnt"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VNT_APPLY_CHILD_SCHEMA"), schema);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs the same test program again, limited to the child test, with its output passed through
    // to this one.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DefinitionsTest.ChildAppliesDefinitionsAndWaitsToBeKilled")});
    ASSERT_TRUE(child.waitForStarted());
    // Ends early if the child stops by itself, so a failure there is not waited out for two
    // minutes. The next check tells the two endings apart.
    ASSERT_TRUE(test::WaitUntil(
        [&] { return QFileInfo::exists(schema + QStringLiteral(".ready")) || child.state() == QProcess::NotRunning; },
        120000));
    // The child must still be running, dialog open, when it is killed. SIGKILL cannot be handled,
    // so no destructor and no save at the end of the program can write the file; what it holds was
    // stored by the button.
    ASSERT_EQ(child.state(), QProcess::Running) << "the child ended before it applied the definitions";
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));

    TSchemaFileRead r = ReadSchemaFile(schema.toStdString());
    ASSERT_EQ(r.State, TSchemaFileState::Read) << r.Error;
    QByteArray bytes(r.Content.DefinitionsBlock.data(), qsizetype(r.Content.DefinitionsBlock.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Ref<IVNTDefinitions> stored(TVNTObject::Create<TVNTDefinitions>());
    ASSERT_TRUE(stored->Load(buffer));
    // "Origin" was there from the start and must still be there. The hosts of the other two are
    // their names with a dot for the blank, "Applied.One" and "Applied.Two", so each definition
    // was stored with its own values.
    for (const char *name : {"Origin", "Applied One", "Applied Two"}) {
        Ref<IVNTDefinition> d = stored->FindDefinition(name);
        ASSERT_TRUE(d) << name << " is not in the settings file";
        if (std::string(name) != "Origin") {
            EXPECT_EQ(d->GetAsString("HOSTNAME"), QString::fromLatin1(name).replace(' ', '.').toStdString());
        }
    }
}

} // namespace
