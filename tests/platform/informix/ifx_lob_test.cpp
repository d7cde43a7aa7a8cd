// BYTE and TEXT locators, smart large objects and LVARCHAR host variables.
#include "ifx_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

using namespace ifxtest;

// Sends large values through the client library's C interface and compares what comes back with
// what went in. Three routes are covered: BYTE and TEXT through memory locators, a client file
// stored as a BLOB and read in pieces through its handle, and an LVARCHAR variable whose buffer
// the library manages. Each test creates its table in a database made by SetUp, then prepares a
// statement and binds or fetches through sqlda descriptors. Cursors are closed and freed before
// the statement they were declared on, and the described sqlda is released last.
class IfxLobTest : public IfxFixture {
protected:
    void SetUp() override
    {
        IfxFixture::SetUp();
        m_conn = Unique("c");
        ASSERT_EQ(0, Connect(m_conn));
        CreateDatabase(m_conn, Unique("lobdb"), "with log");
    }
    std::string m_conn;
};

TEST_F(IfxLobTest, ByteAndTextTravelInMemoryLocators)
{
    ASSERT_EQ(0, Exec("create table doc (id integer, body text, pic byte)"));
    ifx_statement_t *st = sqli_prep(1, "ifxsql_lob", "insert into doc values (?, ?, ?)", nullptr, nullptr, -1,
                                    nullptr, nullptr);
    ASSERT_NE(nullptr, st);
    std::string text = "Grüße\r\nzweite Zeile";
    // The explicit length of 5 keeps the embedded zero bytes; built from the literal alone, the
    // string would end at the first one and be empty.
    std::string bytes("\x00\x01\xff\x00z", 5);
    loc_t body{}, pic{};
    body.loc_loctype = pic.loc_loctype = LOCMEMORY;
    body.loc_buffer = text.data();
    // Size and buffer size are both the byte count, not the character count: the two umlaut
    // letters take two bytes each in UTF-8.
    body.loc_size = body.loc_bufsize = static_cast<int32_t>(text.size());
    pic.loc_buffer = bytes.data();
    pic.loc_size = pic.loc_bufsize = static_cast<int32_t>(bytes.size());
    int32_t id = 1;
    int16_t inds[3] = {0, 0, 0};
    sqlvar_struct vars[3] = {};
    vars[0].sqltype = SQLINT; vars[0].sqldata = reinterpret_cast<char *>(&id);
    vars[1].sqltype = SQLTEXT; vars[1].sqllen = 64; vars[1].sqldata = reinterpret_cast<char *>(&body);
    vars[2].sqltype = SQLBYTES; vars[2].sqllen = 64; vars[2].sqldata = reinterpret_cast<char *>(&pic);
    for (int i = 0; i < 3; ++i) vars[i].sqlind = &inds[i];
    sqlda in{3, vars, {}, 0, nullptr, nullptr};
    ASSERT_EQ(0, sqli_exec(1, st, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    id = 2;
    // The descriptor holds pointers to id and inds, so changing these locals is enough to send a
    // second row. An indicator of -1 makes the value null, whatever the locator still points to.
    inds[1] = inds[2] = -1;
    ASSERT_EQ(0, sqli_exec(1, st, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    sqli_curs_free(1, st);
    auto r = Query("select body, pic from doc order by id");
    ASSERT_EQ(0, r.code);
    ASSERT_EQ(2u, r.rows.size());
    EXPECT_EQ(text, r.rows[0][0]);
    EXPECT_EQ(bytes, r.rows[0][1]);
    EXPECT_EQ("<null>", r.rows[1][0]);
    EXPECT_EQ("<null>", r.rows[1][1]);
}

TEST_F(IfxLobTest, FileToBlobStoresAClientFileReadBackInPieces)
{
    ASSERT_EQ(0, Exec("create table photo (id integer, img blob, note clob)"));
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/vntifx-lob-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string data;
    // The cast keeps the low eight bits, so the content runs through all 256 byte values, zero
    // included: i = 37 gives 259, stored as 3.
    for (int i = 0; i < 10000; ++i) data += static_cast<char>(i * 7);
    ASSERT_EQ(static_cast<ssize_t>(data.size()), ::write(fd, data.data(), data.size()));
    ::close(fd);
    std::string sql = std::string("insert into photo (id, img) values (1, FILETOBLOB('") + path + "','client'))";
    ASSERT_EQ(0, Exec(sql));
    // A missing client file has to fail the update with its own code; the img value stored before
    // is what the rest of the test reads.
    EXPECT_EQ(-9613, Exec("update photo set note = FILETOCLOB('/no/such/file','client') where id = 1"));
    // Deleting the file before the read proves that the bytes come from the database.
    std::remove(path);

    ifx_statement_t *st = sqli_prep(1, "ifxsql_blob", "select img from photo", nullptr, nullptr, -1, nullptr, nullptr);
    ASSERT_NE(nullptr, st);
    sqlda *d = nullptr;
    ASSERT_EQ(0, sqli_describe_stmt(1, st, &d, nullptr));
    ASSERT_EQ(10, d->sqlvar[0].sqlxid);
    char handle[73] = {0};
    int16_t ind = 0;
    d->sqlvar[0].sqldata = handle;
    d->sqlvar[0].sqlind = &ind;
    ifx_cursor_t *cu = sqli_curs_locate(1, "ifxcur_blob", 512);
    ASSERT_EQ(0, sqli_curs_decl_dynm(1, cu, nullptr, st, 4096, 0));
    ASSERT_EQ(0, sqli_curs_open(1, cu, nullptr, nullptr, nullptr, 0, 0));
    ifx_fetchspec want{0, FETCH_NEXT, 0};
    ASSERT_EQ(0, sqli_curs_fetch(1, cu, nullptr, d, nullptr, &want));
    ASSERT_EQ(0, ind);

    // The fetch delivers a handle to the large object, not its content; the content is read
    // through the descriptor opened from it.
    auto *lo = reinterpret_cast<ifx_lo_t *>(handle);
    int32_t err = 0;
    int lofd = ifx_lo_open(lo, LO_RDONLY, &err);
    ASSERT_GE(lofd, 0) << err;
    // The template has 16 question marks and the buffer 17 zeroed bytes, so the name stays
    // terminated when all 16 places are filled.
    char name[17] = {0};
    ASSERT_NE(nullptr, ifx_lo_filename(lo, "????????????????", name, 16));
    EXPECT_EQ(16u, std::strlen(name));
    EXPECT_EQ(std::string::npos, std::string(name).find_first_not_of("0123456789ABCDEF"));
    ifx_lo_stat_t *stat = nullptr;
    ASSERT_EQ(0, ifx_lo_stat(lofd, &stat));
    ifx_int8_t size;
    ASSERT_EQ(0, ifx_lo_stat_size(stat, &size));
    char sizeText[21];
    ifx_int8toasc(&size, sizeText, 20);
    // ifx_int8toasc pads with blanks and adds no terminator, so the 21st byte is reserved for it.
    // atoi then stops at the first blank.
    sizeText[20] = '\0';
    EXPECT_EQ(10000, std::atoi(sizeText));
    ifx_lo_stat_free(stat);
    std::string back;
    char piece[4096];
    ifx_int8_t off;
    // pos advances by what was really read, so short reads are fine. With full pieces the offsets
    // are 0, 4096 and 8192, and the last read returns 1808 bytes.
    for (int64_t pos = 0; pos < 10000;) {
        ifx_int8cvasc(std::to_string(pos).c_str(), static_cast<int>(std::to_string(pos).size()), &off);
        int32_t n = ifx_lo_readwithseek(lofd, piece, sizeof piece, &off, LO_SEEK_SET, &err);
        // A read of zero or an error has to end the test here, as otherwise pos would never reach
        // 10000.
        ASSERT_GT(n, 0);
        back.append(piece, n);
        pos += n;
    }
    EXPECT_EQ(data, back);
    EXPECT_EQ(0, ifx_lo_close(lofd));
    // The descriptor is no longer valid after the first close, so closing it again has to report
    // an error.
    EXPECT_NE(0, ifx_lo_close(lofd));
    sqli_curs_close(1, cu);
    sqli_curs_free(1, cu);
    sqli_curs_free(1, st);
    SqlFreeMem(d, SQLDA_FREE);
}

TEST_F(IfxLobTest, LvarcharHostVariableManagedByTheLibrary)
{
    ASSERT_EQ(0, Exec("create table lv (t lvarchar(4000))"));
    std::string longText(3000, 'q');
    // an input value set in the engine's order: dealloc, flag 0, alloc, setlen, setdata, init
    ifx_statement_t *ins = sqli_prep(1, "ifxsql_lvin", "insert into lv values (?)", nullptr, nullptr, -1, nullptr, nullptr);
    ASSERT_NE(nullptr, ins);
    sqlvar_struct p{};
    p.sqltype = CLVCHARPTRTYPE;
    int16_t pind = 0;
    p.sqlind = &pind;
    // The ifx_var functions take the address of sqldata, because the library puts its own variable
    // there and replaces the pointer itself.
    void **pp = reinterpret_cast<void **>(&p.sqldata);
    int32_t size = static_cast<int32_t>(longText.size());
    ASSERT_EQ(0, ifx_var_dealloc(pp));
    ASSERT_EQ(0, ifx_var_flag(pp, 0));
    // The buffer gets 3001 bytes for 3000 characters, leaving room for a terminator, while the
    // length set next counts the characters alone.
    ASSERT_EQ(0, ifx_var_alloc(pp, size + 1));
    ASSERT_EQ(0, ifx_var_setlen(pp, size));
    ASSERT_EQ(0, ifx_var_setdata(pp, longText.data(), size));
    ASSERT_EQ(0, ifx_var_init(pp));
    sqlda in{1, &p, {}, 0, nullptr, nullptr};
    ASSERT_EQ(0, sqli_exec(1, ins, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    ASSERT_EQ(0, ifx_var_freevar(pp));
    sqli_curs_free(1, ins);
    ifx_statement_t *st = sqli_prep(1, "ifxsql_lv", "select t from lv", nullptr, nullptr, -1, nullptr, nullptr);
    ASSERT_NE(nullptr, st);
    sqlda *d = nullptr;
    ASSERT_EQ(0, sqli_describe_stmt(1, st, &d, nullptr));
    sqlvar_struct &v = d->sqlvar[0];
    // The described column type is overwritten before the fetch, so that the value arrives in a
    // library-managed variable and not in a plain buffer.
    v.sqltype = CLVCHARPTRTYPE;
    v.sqllen = 0;
    v.sqlxid = 0;
    v.sqldata = nullptr;
    int16_t ind = 0;
    v.sqlind = &ind;
    void **pv = reinterpret_cast<void **>(&v.sqldata);
    // Flag 1 leaves the allocation to the library at fetch time, so no size is given here; the
    // input side used 0 and allocated for itself.
    ASSERT_EQ(0, ifx_var_flag(pv, 1));
    ASSERT_EQ(0, ifx_var_init(pv));
    ifx_cursor_t *cu = sqli_curs_locate(1, "ifxcur_lv", 512);
    ASSERT_EQ(0, sqli_curs_decl_dynm(1, cu, nullptr, st, 4096, 0));
    ASSERT_EQ(0, sqli_curs_open(1, cu, nullptr, nullptr, nullptr, 0, 0));
    ifx_fetchspec want{0, FETCH_NEXT, 0};
    ASSERT_EQ(0, sqli_curs_fetch(1, cu, nullptr, d, nullptr, &want));
    int n = ifx_var_getlen(pv);
    // The length of a fetched value includes the terminator, hence 3001 for 3000 characters and n
    // - 1 in the comparison.
    ASSERT_EQ(3001, n);
    EXPECT_EQ(longText, std::string(static_cast<char *>(ifx_var_getdata(pv)), n - 1));
    EXPECT_EQ(0, ifx_var_dealloc(pv));
    // Deallocating releases the data and freevar the variable itself, which also resets sqldata to
    // null. Both come before the descriptor holding that pointer is freed.
    EXPECT_EQ(0, ifx_var_freevar(pv));
    EXPECT_EQ(nullptr, v.sqldata);
    sqli_curs_close(1, cu);
    sqli_curs_free(1, cu);
    sqli_curs_free(1, st);
    SqlFreeMem(d, SQLDA_FREE);
}
