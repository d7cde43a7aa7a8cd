// Settings objects: defaults, lookups, and their component streams.
#include "core/settings/VNTGraphDefs.h"
#include "core/settings/VNTSettings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <set>

using namespace vnt;

namespace settings_test {

// Checks the settings, terminal, server and graph components by direct calls for defaults and
// lookups, and through the component stream for what is stored. A typical test fills an object and
// passes it through Reread, which writes, reads and writes again, then looks at single values.
// Other tests build or alter a TStreamObject by hand to give the reader unusual input. The fixture
// registers the classes before a test body runs, since ReadComponent needs them registered to
// create an object, and afterwards clears the static hooks a test may have set.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TSettingsDefinition::SetHostNamesFile(""); // no host file unless a test gives one
        RegisterSettingsClasses();
        RegisterGraphClasses();
    }
    // The language accessors and the binder are static, but tests set them to lambdas that refer
    // to their own locals, such as language and binds. They are emptied here so none outlives
    // those locals, also when an ASSERT ends a body early. One test has already unregistered the
    // settings classes by now, so doing that twice has to stay allowed.
    void TearDown() override
    {
        UnRegisterSettingsClasses();
        UnRegisterGraphClasses();
        TSettingsDefinition::SetLanguageAccess({}, {});
        TServerDefinitionV1::SetBinder({});
    }
};

// Property names in stream order. A property the writer leaves out because it holds its default is
// missing here too.
std::vector<std::string> Names(const TVNTComponent &c)
{
    std::vector<std::string> r;
    for (const auto &p : ComponentToStreamObject(c).Properties)
        r.push_back(p.Name);
    return r;
}

bool Has(const std::vector<std::string> &v, const std::string &n)
{
    return std::find(v.begin(), v.end(), n) != v.end();
}

// Writes c, reads the bytes into a new object and writes that one again. The read must stop
// exactly at the end and both streams must be equal byte for byte. The result is null if the read
// failed or the object is not a T.
template <class T>
std::unique_ptr<T> Reread(const TVNTComponent &c)
{
    std::string s = WriteComponent(c);
    std::size_t pos = 0;
    std::string err;
    std::unique_ptr<TVNTComponent> back = ReadComponent(s, pos, err);
    // gtest's ASSERT macros return without a value and do not compile in a function that returns
    // one. With EXPECT the code runs on after a failed read, so the second write is guarded.
    EXPECT_TRUE(back) << err;
    EXPECT_EQ(pos, s.size());
    if (back) {
        EXPECT_EQ(WriteComponent(*back), s) << c.ClassName() << " does not survive a round trip";
    }
    return std::unique_ptr<T>(dynamic_cast<T *>(back.release()));
}

} // namespace settings_test
using namespace ::settings_test;

// The lookups differ in how they miss: GetTerminal and GetTerminals fall back to the DEFAULT
// terminal that a new object already holds, while GetSchema, GetSchemaV0 and GetAttrib return
// null.
TEST_F(SettingsTest, NewObjectDefaults)
{
    TSettingsDefinition s;
    ASSERT_EQ(s.GetTerminalCount(), 1);
    TTermSetting *t = s.GetTerminals(0);
    EXPECT_EQ(t->Host, "DEFAULT");
    EXPECT_EQ(t->Rows, 25);
    EXPECT_EQ(t->Cols, 80);
    EXPECT_EQ(t->FontName, "Terminal");
    EXPECT_EQ(t->FontSize, 12);
    EXPECT_EQ(s.GetTerminal("elsewhere"), t);
    EXPECT_EQ(s.GetTerminal("default"), t);
    EXPECT_EQ(s.GetTerminals(5), t);
    EXPECT_EQ(s.GetTerminals(-1), t);
    EXPECT_EQ(s.GetSchema(-1), nullptr);
    EXPECT_EQ(s.GetSchema(0), nullptr);
    EXPECT_EQ(s.GetSchemaV0(0), nullptr);
    EXPECT_EQ(s.GetAttrib(tkKey), nullptr);
    EXPECT_EQ(s.EditOptions.FontName, "Courier New");
    EXPECT_EQ(s.EditOptions.FontSize, 8);
    EXPECT_EQ(s.EditOptions.Options.size(), 10u);
    EXPECT_TRUE(s.EditOptions.Options.count("eoTrimTrailingSpaces"));
}

TEST_F(SettingsTest, LookupsIgnoreCase)
{
    TSettingsDefinition s;
    // Prod and PROD are equal when case is ignored. Both stay in the list, and the lookup for prod
    // must give index 0, so the first match wins.
    for (const char *n : {"Prod", "test", "PROD"}) {
        auto d = std::make_unique<TServerDefinitionV1>();
        d->DefName = n;
        s.SchemaList.push_back(std::move(d));
    }
    EXPECT_EQ(s.GetSchemaByName("prod"), s.GetSchema(0));
    EXPECT_EQ(s.GetSchemaByName("TEST"), s.GetSchema(1));
    EXPECT_EQ(s.GetSchemaByName(" test "), s.GetSchema(1)) << "definition names are compared trimmed";
    EXPECT_EQ(s.GetSchemaByName("none"), nullptr);
    EXPECT_EQ(s.GetSchema(3), nullptr);

    auto h = std::make_unique<THighlightOptions>();
    h->Kind = tkString;
    s.Attribs.push_back(std::move(h));
    EXPECT_EQ(s.GetAttrib(tkString), s.Attribs[0].get());
    EXPECT_EQ(s.GetAttrib(tkKey), nullptr);
}

// Slot 0 belongs to the DEFAULT terminal. Adding a terminal for host default puts its values there
// instead of growing the list, so two remain after two additions to the first one. ClearTerminals
// leaves a fresh default, with 80 columns again.
TEST_F(SettingsTest, DefaultTerminalIsAlwaysKept)
{
    TSettingsDefinition s;
    auto other = std::make_unique<TTermSetting>();
    other->Host = "db1";
    other->Rows = 40;
    s.AddTerminal(std::move(other));
    auto def = std::make_unique<TTermSetting>();
    def->Host = "default";
    def->Cols = 132;
    s.AddTerminal(std::move(def));
    ASSERT_EQ(s.GetTerminalCount(), 2);
    EXPECT_EQ(s.GetTerminals(0)->Cols, 132);
    EXPECT_EQ(s.GetTerminals(0)->Host, "DEFAULT");
    EXPECT_EQ(s.GetTerminal("DB1")->Rows, 40);

    s.ClearTerminals();
    ASSERT_EQ(s.GetTerminalCount(), 1);
    EXPECT_EQ(s.GetTerminal("db1")->Host, "DEFAULT");
    EXPECT_EQ(s.GetTerminals(0)->Cols, 80);
}

TEST_F(SettingsTest, StreamLeavesOutDefaults)
{
    TSettingsDefinition s;
    // Assigning a property does not by itself bring it into the stream: UpdateInfo is set here and
    // still expected to be absent below.
    s.UpdateInfo = true;
    auto names = Names(s);
    for (const char *absent : {"AutoUpdate", "ConTimeout", "ConRetry", "AutoLoadProperties", "UpdateInfo", "WidthName",
                               "LastPathLoad", "Language", "FindHistory.Strings", "DBBackupCount"})
        EXPECT_FALSE(Has(names, absent)) << absent;
    // Ordinals without a declared default are always written.
    for (const char *present : {"AllRowsUnload", "DBBackupObj", "DBBackupOpt", "FieldDelimiter", "LoadAction",
                                "SearchOptions", "ShowNulls", "SelectTableAction", "TreeWidth", "EditOptions.Options",
                                "EditOptions.Font.Name", "EditOptions.TabWidth"})
        EXPECT_TRUE(Has(names, present)) << present;

    // One change each to a Boolean, a number and a string list that were absent above. 31 is one
    // off the ConTimeout default of 30.
    s.AutoUpdate = false;
    s.ConTimeout = 31;
    s.FindHistory = {"select"};
    names = Names(s);
    EXPECT_TRUE(Has(names, "AutoUpdate"));
    EXPECT_TRUE(Has(names, "ConTimeout"));
    EXPECT_TRUE(Has(names, "FindHistory.Strings"));
    // Stream order is declaration order.
    EXPECT_EQ(names.front(), "AllRowsUnload");
    EXPECT_EQ(names.back(), "TreeWidth"); // the properties after it hold their defaults
}

TEST_F(SettingsTest, SettingsRoundTrip)
{
    // Plays the part of the language service. Both accessors work on it by reference, so the test
    // sees what the reader stores.
    std::string language = "Deutsch";
    TSettingsDefinition::SetLanguageAccess([&] { return language; }, [&](const std::string &l) { language = l; });
    TSettingsDefinition s;
    s.AllRowsUnload = true;
    s.AutoLoadProperties = false;
    s.CodeInside = true;
    s.ConRetry = 0;
    s.ConTimeout = 100000;
    // The next three values are the largest of 8, 16 and 32 bits. An encoding that is too narrow
    // or signed would cut them or bring them back negative: 65535 as a signed 16-bit number is -1.
    s.DBBackupCount = 255;
    s.DBBackupObj = 65535;
    s.DBBackupOpt = 0xFFFFFFFFu;
    s.DelBeforeLoad = true;
    s.DependWidth = -5;
    s.EditOptions.Options = {"eoAutoIndent", "eoSomethingNewer"};
    s.EditOptions.FontName = "DejaVu Sans Mono";
    s.EditOptions.FontSize = 11;
    s.EditOptions.FontStyle = fsBold | fsItalic;
    s.EditOptions.Color = 0x123456;
    s.EditOptions.RightEdgeColor = clNone;
    s.EditOptions.InsertCaret = ctHalfBlock;
    s.EditOptions.TabWidth = 4;
    s.EditOptions.WordBreakChars = ".,;";
    s.EditOptions.GutterShowLineNumbers = true;
    s.FieldDelimiter = '|';
    s.FieldDelimiterSave = ';';
    s.FieldDelimiterUnload = '\xA7'; // §
    s.FindHistory = {"select * from t", "Größe"};
    s.FirstRowUnload = 10;
    s.IgnoreLines = 2;
    s.IncludeHeaderUnload = true;
    s.LastPathLoad = "/home/u/Ladeordner";
    s.LastPathUnload = std::string(300, 'p');
    s.LastRowUnload = 99;
    s.LimitCount = 500;
    s.LoadAction = laReplace;
    s.MaxDataCount = 1000;
    s.SearchOptions = {"ssoMatchCase", "ssoWholeWord"};
    s.SelectTableAction = staShowCreate;
    s.SelectFunctionAction = sfaShowCreate;
    s.SelectTriggerAction = sraShowCreate;
    s.ShowNulls = false;
    s.UsePeakLevel = false;
    s.WidthSize = 1;

    auto back = Reread<TSettingsDefinition>(s);
    ASSERT_TRUE(back);
    // Reread compared two streams, but a value lost in the first write would be missing from both
    // and go unnoticed. These checks compare with what was set above.
    EXPECT_EQ(back->DBBackupOpt, 0xFFFFFFFFu);
    EXPECT_EQ(back->FieldDelimiterUnload, '\xA7');
    EXPECT_EQ(back->FindHistory, s.FindHistory);
    EXPECT_EQ(back->LoadAction, laReplace);
    EXPECT_EQ(back->EditOptions.FontSize, 11);
    EXPECT_EQ(back->EditOptions.Options.count("eoSomethingNewer"), 1u);
    EXPECT_EQ(back->EditOptions.RightEdgeColor, clNone);
    EXPECT_EQ(back->SearchOptions, s.SearchOptions);
    EXPECT_FALSE(back->ShowNulls);

    // The language property goes to the language service, not into the object.
    language = "English";
    // The write fetches English through the getter. The variable then goes back to Deutsch, so
    // finding English after the read shows that the setter received the stored value.
    std::string stream = WriteComponent(s);
    language = "Deutsch";
    std::size_t pos = 0;
    std::string err;
    ASSERT_TRUE(ReadComponent(stream, pos, err));
    EXPECT_EQ(language, "English");
}

TEST_F(SettingsTest, OtherClassesRoundTrip)
{
    THighlightOptions h;
    h.Background = 0x00FF00;
    h.Foreground = clWindowText;
    h.Kind = tkDelimitedIdentifier;
    h.Style = fsUnderline;
    auto hb = Reread<THighlightOptions>(h);
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->Kind, tkDelimitedIdentifier);
    EXPECT_EQ(hb->Foreground, clWindowText);

    TTermSetting t;
    t.Host = "db7";
    t.CharZoom = 1.5f;
    t.LineZoom = 0.75f;
    t.AutoCR = t.Xlat = t.OEMCharset = true;
    t.Rows = 50;
    t.Keys = 0;
    auto tb = Reread<TTermSetting>(t);
    ASSERT_TRUE(tb);
    EXPECT_EQ(tb->CharZoom, 1.5f);
    EXPECT_EQ(tb->LineZoom, 0.75f);
    EXPECT_EQ(tb->Keys, 0);
    EXPECT_TRUE(tb->Xlat);

    TServerDefinition old;
    old.CurDB = "not stored";
    old.sn = "Alt";
    old.shn = "host1";
    old.sk = "informix";
    old.StorePW = true;
    auto ob = Reread<TServerDefinition>(old);
    ASSERT_TRUE(ob);
    EXPECT_EQ(ob->sn, "Alt");
    EXPECT_EQ(ob->CurDB, "");
    // The first two pairs are checked by position, so their order matters; the other two are only
    // searched for. The argument 30 turns up as the TIMEOUT value and StorePW as the text 1.
    auto keys = ob->ToDefinitionKeys(30, 2);
    EXPECT_EQ(keys.at(0), (std::pair<std::string, std::string>{"DEFINITIONNAME", "Alt"}));
    EXPECT_EQ(keys.at(1).second, "INFORMIX_DRIVER");
    EXPECT_TRUE(std::count(keys.begin(), keys.end(), std::pair<std::string, std::string>{"STOREPW", "1"}));
    EXPECT_TRUE(std::count(keys.begin(), keys.end(), std::pair<std::string, std::string>{"TIMEOUT", "30"}));

    TVNT_GRAPH g;
    g.Autoextend_max = true;
    g.ConnFlag = 4;
    g.FormulaValue = "^[3]/@2(1,[4])";
    g.GraphType = VGT_BAR;
    // Neither this value nor -1e-9 has an exact binary form, yet both are compared for equality,
    // so the stream has to carry the full double and not a shortened one.
    g.Max = 123.456;
    g.Min = -1e-9;
    g.RefreshTime = 60000;
    g.ValueUnit = VNT_GVU_SECONDS;
    auto gb = Reread<TVNT_GRAPH>(g);
    ASSERT_TRUE(gb);
    EXPECT_EQ(gb->Max, 123.456);
    EXPECT_EQ(gb->Min, -1e-9);
    EXPECT_EQ(gb->ValueUnit, VNT_GVU_SECONDS);
    auto gnames = Names(g);
    EXPECT_TRUE(Has(gnames, "Pos"));        // ordinal: always written
    EXPECT_FALSE(Has(gnames, "MaxCaption")); // empty string: left out

    TVNT_PAGE p;
    p.Caption = "Übersicht";
    p.ConnFlag = 6;
    auto pb = Reread<TVNT_PAGE>(p);
    ASSERT_TRUE(pb);
    EXPECT_EQ(pb->Caption, "Übersicht");

    TVNT_GROUP gr;
    gr.ConnFlag = 255;
    gr.Page = "Übersicht";
    auto grb = Reread<TVNT_GROUP>(gr);
    ASSERT_TRUE(grb);
    EXPECT_EQ(grb->ConnFlag, 255);
}

TEST_F(SettingsTest, ServerDefinitionBindsOnLoad)
{
    int binds = 0;
    TServerDefinitionV1::SetBinder([&](TServerDefinitionV1 &d) {
        ++binds;
        TServerDefinitionV1::Binding b;
        b.Connection = nullptr;
        b.GetAsString = [name = d.DefName](const std::string &key) { return key + "@" + name; };
        return b;
    });
    TServerDefinitionV1 d;
    d.DefName = "Prod";
    d.CurDB = "stores";
    d.HasRepository = true;
    auto back = Reread<TServerDefinitionV1>(d);
    ASSERT_TRUE(back);
    EXPECT_GE(binds, 1);
    EXPECT_EQ(back->DefName, "Prod");
    EXPECT_EQ(back->CurDB, "");
    EXPECT_TRUE(back->HasRepository);
    // The bound function would answer HOSTNAME@Prod. As Connection is null, the object must return
    // an empty string instead, and its version is -1.
    EXPECT_EQ(back->GetAsString("HOSTNAME"), ""); // no connection bound
    EXPECT_EQ(back->ServerVersion(), -1);

    int connects = 0, disconnects = 0;
    back->OnConnect = [&](TServerDefinitionV1 &) { ++connects; };
    back->OnDisconnect = [&](TServerDefinitionV1 &) { ++disconnects; };
    // The version goes from -1 to 1150 with the connect notice and back to -1 with the disconnect
    // notice, and each notice calls its handler once.
    back->NotifyConnected(1150);
    EXPECT_EQ(back->ServerVersion(), 1150);
    back->NotifyDisconnected();
    EXPECT_EQ(back->ServerVersion(), -1);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(disconnects, 1);
}

TEST_F(SettingsTest, ReaderSkipsWhatItDoesNotKnow)
{
    // Starts from a complete default stream. LoadAction and DBBackupOpt are always written, so the
    // entries appended for them below are second ones: a later entry wins if it can be read,
    // otherwise the value of the first stays.
    TStreamObject o = ComponentToStreamObject(TSettingsDefinition());
    TStreamValue keys;
    keys.kind = TStreamValue::Kind::Collection;
    keys.Collection.resize(2);
    keys.Collection[0].Properties.push_back({"Command", TStreamValue::Identifier("ecUp")});
    // Placed first, so the checks below fail if an unknown name ends the reading instead of being
    // passed over.
    o.Properties.insert(o.Properties.begin(), {"FutureOption", TStreamValue::Str("x")});
    o.Properties.push_back({"EditOptions.Keystrokes", keys});
    o.Properties.push_back({"EditOptions.BookMarkOptions.BookmarkImages", TStreamValue::BinaryOf("\x01")});
    o.Properties.push_back({"ConTimeout", TStreamValue::Str("not a number")}); // wrong kind: skipped
    o.Properties.push_back({"DBBackupCount", TStreamValue::Integer(256)});     // does not fit a byte: skipped
    o.Properties.push_back({"LoadAction", TStreamValue::Identifier("laSomethingElse")});
    o.Properties.push_back({"WidthName", TStreamValue::Integer(77)});
    o.Properties.push_back({"DBBackupOpt", TStreamValue::Integer(-2)}); // unsigned, stored as its signed pattern
    o.Properties.push_back({"EditOptions.Font.Height", TStreamValue::Integer(-13)});
    o.Properties.push_back({"EditOptions.SelectedColor.Background", TStreamValue::Identifier("clYellow")});
    o.Properties.push_back({"EditOptions.Font.Charset", TStreamValue::Identifier("DEFAULT_CHARSET")});

    std::string stream = WriteComponentStream(o);
    std::size_t pos = 0;
    std::string err;
    auto c = ReadComponent(stream, pos, err);
    ASSERT_TRUE(c) << err;
    auto *s = dynamic_cast<TSettingsDefinition *>(c.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->WidthName, 77);
    // -2 as an unsigned 32-bit number is 4294967296 - 2, which is 0xFFFFFFFE.
    EXPECT_EQ(s->DBBackupOpt, 0xFFFFFFFEu);
    EXPECT_EQ(s->ConTimeout, 30);
    EXPECT_EQ(s->DBBackupCount, 5);
    EXPECT_EQ(s->LoadAction, laNone);
    // Height -13 becomes size 10: 13 * 72 / 96 = 9.75, rounded.
    EXPECT_EQ(s->EditOptions.FontSize, 10);
    // Red is in the lowest byte of a color, so yellow, which is red and green without blue, is
    // 0x00FFFF.
    EXPECT_EQ(s->EditOptions.SelectedBackground, 0x00FFFF);
    EXPECT_EQ(s->GetTerminalCount(), 1);

    // Applies the same object directly to get the names that no field took, in stream order. A
    // name on this list is not necessarily lost: AFutureSetting in EveryPropertyReadIsWrittenBack
    // is unknown too and is still written back.
    std::vector<std::string> skipped;
    TSettingsDefinition target;
    ApplyStreamObject(target, o, &skipped);
    EXPECT_EQ(skipped, (std::vector<std::string>{"FutureOption", "EditOptions.BookMarkOptions.BookmarkImages", "ConTimeout",
                                                 "DBBackupCount", "LoadAction", "EditOptions.Font.Charset"}));
}

namespace settings_test {

// One property as the stream encodes it, for comparing properties by value.
std::string Encoded(const TStreamProperty &p)
{
    TStreamObject o;
    o.ClassName = "X";
    o.Properties.push_back(p);
    return WriteComponentStream(o);
}

// A multiset ignores the order, so a property may be written in another place than it was read. It
// still counts entries, so a lost, doubled or changed property makes the comparison fail.
std::multiset<std::string> EncodedProperties(const TStreamObject &o)
{
    std::multiset<std::string> r;
    for (const auto &p : o.Properties)
        r.insert(Encoded(p));
    return r;
}

TStreamValue Keystrokes()
{
    // Commands stand here as identifiers, not numbers. They do not become entries of Keystrokes
    // but are held as read and written back. ShortCut2 is 0 in one item and absent in the other,
    // and that difference has to survive as well.
    TStreamValue keys;
    keys.kind = TStreamValue::Kind::Collection;
    keys.Collection.resize(2);
    keys.Collection[0].Properties = {{"Command", TStreamValue::Identifier("ecUp")},
                                     {"ShortCut", TStreamValue::Integer(38)}};
    keys.Collection[1].Properties = {{"Command", TStreamValue::Identifier("ecUserFirst")},
                                     {"ShortCut", TStreamValue::Integer(16459)},
                                     {"ShortCut2", TStreamValue::Integer(0)}};
    return keys;
}

// Key assignments with the editor component's command numbers.
TStreamValue OwnKeystrokes()
{
    TStreamValue keys;
    keys.kind = TStreamValue::Kind::Collection;
    keys.Collection.resize(2);
    keys.Collection[0].Properties = {{"Command", TStreamValue::Integer(2300)},
                                     {"ShortCut", TStreamValue::Integer(40)}};
    keys.Collection[1].Properties = {{"Command", TStreamValue::Integer(2013)},
                                     {"ShortCut", TStreamValue::Integer(0x4000 | 'K')},
                                     {"ShortCut2", TStreamValue::Integer(0x4000 | 'A')}};
    return keys;
}

} // namespace settings_test
using namespace ::settings_test;

// A stored object read and written again carries every property it had, with its value.
TEST_F(SettingsTest, EveryPropertyReadIsWrittenBack)
{
    using Props = std::vector<TStreamProperty>;
    struct Case {
        const char *what;
        const TVNTComponent &base; // the stored properties of a new object of the class
        Props replaced;            // put in place of the base's property of that name, or added
        const char *dropped = "";  // a property of the base left out
    };
    // The cases hold references to these three objects, so they must be declared first and live
    // until the loop is done.
    TSettingsDefinition settings;
    TSynOptionsContainer editor;
    TTermSetting term;
    // The font heights are chosen by how they round. 14 * 72 / 96 is 10.5, but size 10 has height
    // 13 and size 11 has 15, so -14 is lost if only the size is kept. 1001 gives 750.75, size 751,
    // whose height 1001.33 rounds back to 1001. 1333 gives 999.75, size 1000, and 1333.33 rounds
    // back to 1333.
    const Case cases[] = {
        {"editor key assignments, bookmark options and the whole gutter", settings,
         {{"EditOptions.Keystrokes", Keystrokes()},
          {"EditOptions.BookMarkOptions.EnableKeys", TStreamValue::Boolean(false)},
          {"EditOptions.BookMarkOptions.LeftMargin", TStreamValue::Integer(4)},
          {"EditOptions.Gutter.Color", TStreamValue::Identifier("clBtnFace")},
          {"EditOptions.Gutter.Font.Name", TStreamValue::Str("Terminal")},
          {"EditOptions.Gutter.Width", TStreamValue::Integer(40)},
          {"EditOptions.Gutter.Visible", TStreamValue::Boolean(false)},
          {"AFutureSetting", TStreamValue::Str("kept")}}},
        {"the options container on its own", editor,
         {{"Keystrokes", Keystrokes()}, {"Gutter.DigitCount", TStreamValue::Integer(6)}}},
        {"key assignments of our editor", editor, {{"Keystrokes", OwnKeystrokes()}}},
        {"a font height that is not the rounded height of its size", settings,
         {{"EditOptions.Font.Height", TStreamValue::Integer(-14)}}},
        {"font heights of sizes from 751 to 1000", editor, {{"Font.Height", TStreamValue::Integer(-1001)}}},
        {"the largest font", editor, {{"Font.Height", TStreamValue::Integer(-1333)}}},
        {"a positive font height", editor, {{"Font.Height", TStreamValue::Integer(16)}}},
        {"a font size instead of a height", editor, {{"Font.Size", TStreamValue::Integer(900)}}, "Font.Height"},
        {"an empty editor font name", settings, {{"EditOptions.Font.Name", TStreamValue::Str("")}}},
        {"terminal zoom 0 and an empty font name", term,
         {{"CharZoom", TStreamValue::Floating(0, TValueType::vaSingle)},
          {"LineZoom", TStreamValue::Floating(0, TValueType::vaSingle)},
          {"FontName", TStreamValue::Str("")}}},
    };
    for (const auto &c : cases) {
        TStreamObject in = ComponentToStreamObject(c.base);
        // Replaces a property where it stands and appends it only if the base does not write it,
        // so that no name gets into the stream twice.
        for (const auto &r : c.replaced) {
            auto at = std::find_if(in.Properties.begin(), in.Properties.end(),
                                   [&](const TStreamProperty &p) { return p.Name == r.Name; });
            if (at != in.Properties.end())
                *at = r;
            else
                in.Properties.push_back(r);
        }
        // Needed for the Font.Size case: with the base's Font.Height still there, the stream would
        // give the font two sizes.
        std::erase_if(in.Properties, [&](const TStreamProperty &p) { return p.Name == c.dropped; });
        const std::string stream = WriteComponentStream(in);
        std::size_t pos = 0;
        std::string err;
        auto back = ReadComponent(stream, pos, err);
        ASSERT_TRUE(back) << c.what << ": " << err;
        EXPECT_EQ(EncodedProperties(ComponentToStreamObject(*back)), EncodedProperties(in)) << c.what;
        // Written again it reads back to the same stream.
        auto again = Reread<TVNTComponent>(*back);
        EXPECT_TRUE(again) << c.what;
    }
}

TEST_F(SettingsTest, KeyAssignmentsOfOursReplaceThoseOfAnotherEditor)
{
    TStreamObject in = ComponentToStreamObject(TSynOptionsContainer());
    in.Properties.push_back({"Keystrokes", Keystrokes()});
    TSynOptionsContainer read;
    ApplyStreamObject(read, in);
    EXPECT_TRUE(read.Keystrokes.empty()); // commands by name are not ours
    // Assign has to carry over the held assignments too, although they are not in the Keystrokes
    // field.
    TSynOptionsContainer copy;
    copy.Assign(read);
    // Gives the stream value of Keystrokes, or a default-made one of kind Nil if the property is
    // not written. The last check of the test depends on that.
    auto keysOf = [](const TSynOptionsContainer &c) {
        for (const auto &p : ComponentToStreamObject(c).Properties)
            if (p.Name == "Keystrokes")
                return p.Value;
        return TStreamValue();
    };
    EXPECT_EQ(keysOf(copy).Collection.size(), 2u); // still written back as read
    // Own assignments take the place of the held ones: one item is written afterwards, not three.
    copy.Keystrokes = {{2300, 40, 0}};
    const TStreamValue ours = keysOf(copy);
    ASSERT_EQ(ours.Collection.size(), 1u);
    TSynOptionsContainer back;
    TStreamObject o = ComponentToStreamObject(copy);
    ApplyStreamObject(back, o);
    EXPECT_EQ(back.Keystrokes, copy.Keystrokes);
    // Back to the editor's own assignments: nothing is written.
    back.Keystrokes.clear();
    // These assignments came from a stream. Once they are in Keystrokes, the value as read must
    // not be held beside it, or the cleared list would reappear here.
    EXPECT_EQ(keysOf(back).kind, TStreamValue::Kind::Nil);
}

TEST_F(SettingsTest, FontSizesAndEmptyValuesSurviveAWrite)
{
    // Sizes are stored as rounded heights: 8 * 96 / 72 = 10.67 is written as 11, and 11 * 72 / 96
    // = 8.25 reads as 8 again. The list has the smallest and largest size and some on both sides
    // of 750.
    for (int size : {1, 8, 10, 11, 750, 751, 800, 999, 1000}) {
        TSynOptionsContainer o;
        o.FontSize = size;
        auto back = Reread<TSynOptionsContainer>(o);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->FontSize, size);
    }
    TSynOptionsContainer o;
    o.FontName.clear();
    EXPECT_EQ(Reread<TSynOptionsContainer>(o)->FontName, "");
    TTermSetting t;
    t.CharZoom = 0;
    t.LineZoom = 0;
    t.FontName.clear();
    auto tb = Reread<TTermSetting>(t);
    EXPECT_EQ(tb->CharZoom, 0.0f);
    EXPECT_EQ(tb->LineZoom, 0.0f);
    EXPECT_EQ(tb->FontName, "");

    // A height past the largest font is refused; the size stays.
    TStreamObject big = ComponentToStreamObject(TSynOptionsContainer());
    // 1335 * 72 / 96 = 1001.25, which rounds to 1001 and is above the largest size of 1000. The 8
    // expected below is the size of a new object.
    for (auto &p : big.Properties)
        if (p.Name == "Font.Height")
            p.Value = TStreamValue::Integer(-1335);
    const std::string stream = WriteComponentStream(big);
    std::size_t pos = 0;
    std::string err;
    auto back = ReadComponent(stream, pos, err);
    ASSERT_TRUE(back);
    EXPECT_EQ(dynamic_cast<TSynOptionsContainer &>(*back).FontSize, 8);
}

TEST_F(SettingsTest, DamagedOrForeignStreamsLeaveTheTargetAlone)
{
    TSettingsDefinition s;
    s.WidthName = 1;
    std::string stream = WriteComponent(s);
    TSettingsDefinition target;
    std::size_t pos = 0;
    std::string err;
    // Without its last three bytes the stream has no proper end. The reader must notice that
    // before it changes the target, or WidthName would already be 1. pos stays 0, and the calls
    // below rely on it.
    EXPECT_FALSE(ReadComponentInto(std::string_view(stream).substr(0, stream.size() - 3), pos, target, err));
    EXPECT_EQ(target.WidthName, 100);
    EXPECT_EQ(pos, 0u);

    TTermSetting t;
    // The stream names its class; reading it into an object of another class fails, with the
    // stream's class in the message.
    EXPECT_FALSE(ReadComponentInto(stream, pos, t, err));
    EXPECT_NE(err.find("TSettingsDefinition"), std::string::npos);

    // ReadComponent has to create the object and needs the registry for that. ReadComponentInto is
    // given one and reads the same stream without it.
    UnRegisterSettingsClasses();
    EXPECT_FALSE(ReadComponent(stream, pos, err));
    EXPECT_NE(err.find("not registered"), std::string::npos);
    EXPECT_TRUE(ReadComponentInto(stream, pos, target, err)) << err;
    EXPECT_EQ(target.WidthName, 1);
}

TEST_F(SettingsTest, LoadActionKeywords)
{
    // The results are C strings, so STREQ compares characters where EXPECT_EQ would compare
    // pointers. laNone gives an empty string, not null.
    EXPECT_STREQ(LoadActionKeyword(laReplace), "REPLACE");
    EXPECT_STREQ(LoadActionKeyword(laIgnore), "IGNORE");
    EXPECT_STREQ(LoadActionKeyword(laNone), "");
}

TEST_F(SettingsTest, HostNamesFromNetrc)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("netrc").toStdString();
    // The ofstream is a temporary and closes at the end of this statement, so the file is complete
    // before it is read. DB1 repeats db1 in another case, db2 has no login, and the default entry
    // names no host.
    std::ofstream(path) << "machine db1 login informix password secret\n"
                           "machine DB1 login x\nmachine db2\ndefault login anonymous\n";
    // Must come before the object is made: its HostNames are checked below without a call of
    // RefreshHostNames.
    TSettingsDefinition::SetHostNamesFile(path);
    TSettingsDefinition s;
    EXPECT_EQ(s.HostNames, (std::vector<std::string>{"db1", "db2"}));
    // Refreshing must rebuild the list and not add the same two names again.
    s.RefreshHostNames();
    EXPECT_EQ(s.HostNames.size(), 2u);

    TSettingsDefinition::SetHostNamesFile(dir.filePath("missing").toStdString());
    TSettingsDefinition none;
    EXPECT_TRUE(none.HostNames.empty());
}
