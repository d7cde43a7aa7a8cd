/*
 * vntifx.h - the Informix client stand-in: records and entry points.
 *
 * The Informix engine loads the stand-in (libvntifx.so, built next to the
 * executable) with dlopen at start and binds every entry point below by name
 * with dlsym; the VNTIFX_FN_* typedefs give the pointer types for that.
 * Everything here has C linkage. Servers are folders under VNT_IFX_ROOT
 * (see README.md in this folder), databases SQLite files inside them.
 *
 * Conventions of all entry points:
 *  - results are SQL codes: 0 success, 100 no (more) rows, negative an error;
 *    the same code is left in the calling thread's status record (fnsqlca());
 *  - every thread has its own status record and its own current connection;
 *  - nothing here raises a C++ exception across the boundary.
 */
#ifndef VNTIFX_H
#define VNTIFX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VNTIFX_BUILDING)
#define VNTIFX_API __attribute__((visibility("default")))
#else
#define VNTIFX_API
#endif

/* ---------------------------------------------------------------- status */

/* Status record of the last call in the calling thread. The byte offsets
 * are fixed: sqlcode 0, sqlerrm 4, sqlerrd 84 (so [1] at 88, [4] at 100),
 * sqlwarn 108. */
struct sqlca_s {
    int32_t sqlcode;
    char sqlerrm[72];   /* argument of the message text ("%s"), NUL-ended */
    char sqlerrp[8];
    /* [0] unused, [1] ISAM code of an error, or the serial an INSERT made,
     * [2] rows processed, [3] estimated cost after prepare, [4] error offset
     * in the statement (1-based, 0 unknown), [5] unused */
    int32_t sqlerrd[6];
    struct {
        char sqlwarn0; /* 'W' when any other flag is set */
        char sqlwarn1; /* database with transactions (or CHAR truncated on fetch) */
        char sqlwarn2; /* ANSI database */
        char sqlwarn3; /* dynamic server (not SE) */
        char sqlwarn4; /* no float support */
        char sqlwarn5;
        char sqlwarn6; /* replication server */
        char sqlwarn7; /* database locale differs from DB_LOCALE */
    } sqlwarn;
};
typedef struct sqlca_s ifx_sqlca_t;

/* ----------------------------------------------------------- SQL types */

enum {
    SQLCHAR = 0, SQLSMINT = 1, SQLINT = 2, SQLFLOAT = 3, SQLSMFLOAT = 4,
    SQLDECIMAL = 5, SQLSERIAL = 6, SQLDATE = 7, SQLMONEY = 8, SQLNULL = 9,
    SQLDTIME = 10, SQLBYTES = 11, SQLTEXT = 12, SQLVCHAR = 13,
    SQLINTERVAL = 14, SQLNCHAR = 15, SQLNVCHAR = 16, SQLINT8 = 17,
    SQLSERIAL8 = 18, SQLSET = 19, SQLMULTISET = 20, SQLLIST = 21, SQLROW = 22,
    SQLUDTVAR = 40, SQLUDTFIXED = 41, SQLLVARCHAR = 43, SQLBOOL = 45,
    SQLINFXBIGINT = 52, SQLBIGSERIAL = 53 /* 8-byte host value: int64_t */
};
#define SQLNONULL 0x100          /* flag in sqltype: column is NOT NULL */
#define SQLTYPE_MASK 0xFF

/* Extended type ids (sqlxid) of the built-in opaque types. */
enum { XID_LVARCHAR = 1, XID_BOOLEAN = 5, XID_BLOB = 10, XID_CLOB = 11 };

/* Host-variable types of the library (sqltype of an entry the caller fills
 * for sqli_slct, or the fetch type 124 that the library manages). */
enum {
    CCHARTYPE = 100,      /* NUL-ended text, sqllen bytes with the NUL   */
    CINTTYPE = 102,       /* 4-byte integer                              */
    CFIXCHARTYPE = 108,   /* blank-padded text, sqllen bytes, no NUL     */
    CLVCHARPTRTYPE = 124  /* lvarchar the library allocates (ifx_var_*)  */
};

/* DATETIME / INTERVAL qualifiers: length << 8 | first unit << 4 | last unit */
enum {
    TU_YEAR = 0, TU_MONTH = 2, TU_DAY = 4, TU_HOUR = 6, TU_MINUTE = 8,
    TU_SECOND = 10, TU_F1 = 11, TU_F2 = 12, TU_F3 = 13, TU_F4 = 14, TU_F5 = 15
};
#define TU_ENCODE(len, first, last) (((len) << 8) | ((first) << 4) | (last))
#define TU_LEN(q) (((q) >> 8) & 0xFF)
#define TU_START(q) (((q) >> 4) & 0xF)
#define TU_END(q) ((q) & 0xF)

/* Statement types that sqli_prep reports (ifx_statement_t.st_type). */
enum {
    SQ_DATABASE = 1, SQ_SELECT = 2, SQ_SELINTO = 3, SQ_UPDATE = 4,
    SQ_DELETE = 5, SQ_INSERT = 6, SQ_CREADB = 12, SQ_DROPDB = 13,
    SQ_CRETAB = 14, SQ_DRPTAB = 15, SQ_RENTAB = 20, SQ_CLSDB = 31,
    SQ_DELALL = 32, SQ_UPDALL = 33, SQ_BEGWORK = 34, SQ_COMMIT = 35,
    SQ_ROLLBACK = 36, SQ_CREVIEW = 40, SQ_DROPVIEW = 41, SQ_CREASYN = 43,
    SQ_DROPSYN = 44, SQ_ISOLATE = 48, SQ_CREPROC = 53, SQ_DRPPROC = 54,
    SQ_EXECPROC = 56, SQ_CRETRIG = 70, SQ_DRPTRIG = 71, SQ_RENDB = 87,
    SQ_CRESEQ = 124, SQ_DRPSEQ = 125,
    SQ_LOCKTAB = 10, SQ_UNLOCKTAB = 11, SQ_CREIDX = 16, SQ_DRPIDX = 17,
    SQ_GRANT = 18, SQ_REVOKE = 19, SQ_RENCOL = 21, SQ_ALTER = 29, SQ_UPDSTATS = 30,
    /* numbering of the stand-in for the statements the engine does not map */
    SQ_SETOTHER = 97, SQ_CRETEMP = 100, SQ_TRUNCATE = 101, SQ_OTHER = 102
};

/* ------------------------------------------------------------ records */

/* One column or parameter of a description. */
struct sqlvar_struct {
    int16_t sqltype;     /* SQL type (| SQLNONULL) or host type           */
    int32_t sqllen;      /* length or encoded length / qualifier          */
    char *sqldata;       /* value buffer (the caller's for fetches)       */
    int16_t *sqlind;     /* indicator: -1 NULL, 0 value, >0 length cut    */
    char *sqlname;       /* column name, lower case                       */
    int32_t sqlxid;      /* extended type id (XID_*), 0 for built-ins     */
    char *sqltypename;   /* type name of an extended type, or NULL        */
    int16_t sqltypelen;
    int16_t sqlflags;
    void *sqlreserved;
};

/* A description: sqld entries in sqlvar. Descriptions the library hands
 * out are freed with SqlFreeMem(desc, SQLDA_FREE). */
struct sqlda {
    int16_t sqld;
    struct sqlvar_struct *sqlvar;
    char desc_name[19];
    int16_t desc_occ;
    struct sqlda *desc_next;
    void *reserved;
};
typedef struct sqlda ifx_sqlda_t;

struct ifx_cursor_s;

/* A prepared statement as sqli_prep hands it out. The fields are read-only
 * for the caller. */
typedef struct ifx_statement_s {
    int32_t st_magic;             /* internal                              */
    int32_t st_type;              /* SQ_* statement type                   */
    int16_t st_ncols;             /* result columns (SELECT, EXECUTE ...)  */
    int16_t st_nparams;           /* "?" placeholders                      */
    const char *st_name;          /* statement name as prepared            */
    const char *st_text;          /* statement text as the library keeps it */
    struct ifx_cursor_s *st_cursor; /* cursor declared on it, or NULL     */
    void *st_impl;                /* internal                              */
} ifx_statement_t;

/* A cursor as sqli_curs_locate hands it out. */
typedef struct ifx_cursor_s {
    int32_t cu_magic;             /* internal                              */
    int32_t cu_open;              /* 1 while open                          */
    const char *cu_name;          /* cursor name                           */
    ifx_statement_t *cu_stmt;     /* statement it is declared on, or NULL  */
    void *cu_impl;                /* internal                              */
} ifx_cursor_t;

/* Fetch directions and the fetch request of sqli_curs_fetch. */
enum { FETCH_NEXT = 1, FETCH_PRIOR = 2, FETCH_FIRST = 3, FETCH_LAST = 4,
       FETCH_CURRENT = 5, FETCH_RELATIVE = 6, FETCH_ABSOLUTE = 7 };
struct ifx_fetchspec {
    int32_t fval;   /* row number (absolute) or distance (relative) */
    int32_t fdir;   /* FETCH_* */
    int32_t findchk;
};

/* DECIMAL / MONEY value: up to 32 digits as base-100 digit pairs. 22 bytes. */
#define DECSIZE 16
typedef struct {
    int16_t dec_exp;        /* exponent in base-100 digits            */
    int16_t dec_pos;        /* 1 positive, 0 negative, -1 NULL        */
    int16_t dec_ndgts;      /* number of base-100 digits used         */
    char dec_dgts[DECSIZE]; /* digits 0..99, most significant first   */
} dec_t;

/* DATETIME and INTERVAL: the qualifier and the fields as one decimal. 24 bytes. */
typedef struct { int16_t dt_qual; dec_t dt_dec; } dtime_t;
typedef struct { int16_t in_qual; dec_t in_dec; } intrvl_t;

/* INT8 / SERIAL8: magnitude as two 32-bit words (low first) and a sign
 * (1 positive, -1 negative, 0 NULL). 12 bytes. */
typedef struct { uint32_t data[2]; int16_t sign; } ifx_int8_t;

/* Simple large object (BYTE, TEXT) locator, kept in memory. 64 bytes. */
#define LOCMEMORY 1
#define LOC_ALLOC 0x1   /* loc_mflags: the library allocates loc_buffer */
typedef struct {
    int16_t loc_loctype;   /* LOCMEMORY                                  */
    int16_t loc_reserved0;
    int32_t loc_indicator; /* -1 NULL                                    */
    int32_t loc_type;      /* SQLBYTES or SQLTEXT                        */
    int32_t loc_size;      /* bytes of the value                         */
    int32_t loc_status;
    int32_t loc_mflags;    /* LOC_ALLOC: free loc_buffer with SqlFreeMem  */
    int32_t loc_oflags;
    int32_t loc_bufsize;   /* -1: the library allocates on fetch          */
    char *loc_buffer;
    char loc_reserved[24];
} loc_t;

/* Smart large object handle (BLOB, CLOB), as fetched: 72 bytes, opaque. */
typedef struct { char lo_data[72]; } ifx_lo_t;
typedef struct ifx_lo_stat_s ifx_lo_stat_t;
enum { LO_RDONLY = 4, LO_WRONLY = 8, LO_RDWR = 2, LO_APPEND = 1 };
enum { LO_SEEK_SET = 0, LO_SEEK_CUR = 1, LO_SEEK_END = 2 };

/* Server information record of ifx_srvinfo. The flag words sit at byte
 * offsets 4 and 8, the version text at 24. */
typedef struct {
    int32_t si_size;            /* bytes of this record                  */
    uint32_t si_flags1;         /* bit 0 SE, 1 multithreaded, 2..6 gateways */
    uint32_t si_flags2;         /* bit 0 NLS ... 6 XA (see README.md)     */
    int32_t si_pagesize;        /* page size in bytes                    */
    int32_t si_reserved[2];
    char si_version[81];        /* e.g. "IBM Informix Dynamic Server Version 11.50.UC9" */
    char si_name[129];          /* server name                           */
} ifx_srvinfo_t;

/* SqlFreeMem kinds */
enum { STRING_FREE = 0, CONN_FREE = 1, LOC_BUFFER_FREE = 2, SQLDA_FREE = 3 };

/* Break callback: status 1 a request starts, 2 still running after the
 * interval, 0 the request ended. */
typedef void (*ifx_breakcb_t)(int status);

/* -------------------------------------------------------- entry points */

/* connections */
VNTIFX_API int sqli_connect_open(int mode, void *reserved, const char *target,
                                 const char *conname, void *userinfo, int concurrent);
VNTIFX_API int sqli_connect_close(int mode, const char *conname, int flag, int reserved);
VNTIFX_API int sqli_connect_set(int mode, const char *conname, int dormant);
VNTIFX_API char *ifx_getcur_conn_name(void);
VNTIFX_API int sqli_db_open(const char *dbname_at_server, int exclusive);
VNTIFX_API int sqli_db_close(void);

/* environment of the library (a private table, never the process's) */
VNTIFX_API int ifx_putenv(const char *assignment);
VNTIFX_API char *ifx_getenv(const char *name);

/* transactions */
VNTIFX_API int sqli_trans_begin2(int mode);
VNTIFX_API int sqli_trans_commit(void);
VNTIFX_API int sqli_trans_rollback(void);

/* statements and cursors */
VNTIFX_API ifx_statement_t *sqli_prep(int mode, const char *name, const char *text,
                                      void *a4, void *a5, int a6, void *a7, void *a8);
VNTIFX_API int sqli_describe_stmt(int mode, ifx_statement_t *stmt, struct sqlda **desc,
                                  void *reserved);
VNTIFX_API int sqli_exec(int mode, ifx_statement_t *stmt, struct sqlda *idesc,
                         const char *iname, void *ivars, struct sqlda *odesc,
                         const char *oname, void *ovars, int chkind);
VNTIFX_API int sqli_exec_immed(const char *text);
VNTIFX_API ifx_cursor_t *sqli_curs_locate(int mode, const char *name, int flags);
VNTIFX_API int sqli_curs_decl_dynm(int mode, ifx_cursor_t *cursor, const char *curname,
                                   ifx_statement_t *stmt, int flags, int reserved);
VNTIFX_API int sqli_curs_open(int mode, ifx_cursor_t *cursor, struct sqlda *idesc,
                              const char *iname, void *ivars, int useflag, int reopen);
VNTIFX_API int sqli_curs_fetch(int mode, ifx_cursor_t *cursor, const char *oname,
                               struct sqlda *odesc, void *ovars,
                               struct ifx_fetchspec *want);
VNTIFX_API int sqli_curs_close(int mode, ifx_cursor_t *cursor);
/* frees a cursor or a prepared statement (with its cursor) */
VNTIFX_API int sqli_curs_free(int mode, void *cursor_or_statement);
/* one-row select: the inputs fill "?" placeholders, the outputs receive the
 * first row; -284 for more than one row, 100 for none */
VNTIFX_API int sqli_slct(int mode, const char *text, struct sqlda *idesc,
                         struct sqlda *odesc, int reserved);
VNTIFX_API void SqlFreeMem(void *mem, int kind);

/* status */
VNTIFX_API struct sqlca_s *fnsqlca(void);
VNTIFX_API int32_t *fnsqlcode(void);
VNTIFX_API int rgetlmsg(int32_t msgnum, char *buf, int bufsize, int *msglen);
VNTIFX_API int ifx_srvinfo(ifx_srvinfo_t *info);
VNTIFX_API int sqgetdbs(int *ndbs, char **dbnames, int maxdbs, char *buf, int bufsize);

/* interrupts */
VNTIFX_API int sqlbreak(void);
VNTIFX_API int sqldone(void);
VNTIFX_API int sqlbreakcallback(int32_t timeout_ms, ifx_breakcb_t callback);

/* conversions */
VNTIFX_API char *dececvt(dec_t *np, int ndigit, int *decpt, int *sign);
VNTIFX_API int deccvasc(const char *text, int len, dec_t *np);
VNTIFX_API int dectoasc(dec_t *np, char *buf, int len, int right);
VNTIFX_API int rstrdate(const char *text, int32_t *jdate);
VNTIFX_API int rdatestr(int32_t jdate, char *buf);
VNTIFX_API int dtcvasc(const char *text, dtime_t *d);
VNTIFX_API int dttoasc(dtime_t *d, char *buf);
VNTIFX_API int dttofmtasc(dtime_t *d, char *buf, int buflen, const char *fmt);
VNTIFX_API int incvasc(const char *text, intrvl_t *i);
VNTIFX_API int intoasc(intrvl_t *i, char *buf);
VNTIFX_API int ifx_int8toasc(ifx_int8_t *v, char *buf, int len);
VNTIFX_API int ifx_int8cvasc(const char *text, int len, ifx_int8_t *v);
VNTIFX_API char *rtypname(int sqltype);
VNTIFX_API int rtypwidth(int sqltype, int sqllen);

/* LVARCHAR host variables (the argument is the address of the pointer) */
VNTIFX_API int ifx_var_flag(void **var, int16_t alloc);
VNTIFX_API int ifx_var_alloc(void **var, int32_t size);
VNTIFX_API int ifx_var_init(void **var);
VNTIFX_API void *ifx_var_getdata(void **var);
VNTIFX_API int ifx_var_getlen(void **var);
VNTIFX_API int ifx_var_setdata(void **var, const char *data, int32_t size);
VNTIFX_API int ifx_var_setlen(void **var, int32_t size);
VNTIFX_API int ifx_var_dealloc(void **var);
VNTIFX_API int ifx_var_freevar(void **var);

/* smart large objects */
VNTIFX_API int ifx_lo_open(ifx_lo_t *handle, int32_t mode, int32_t *error);
VNTIFX_API char *ifx_lo_filename(ifx_lo_t *handle, const char *pattern, char *buf,
                                 int buflen);
VNTIFX_API int ifx_lo_stat(int32_t fd, ifx_lo_stat_t **stat);
VNTIFX_API int ifx_lo_stat_size(ifx_lo_stat_t *stat, ifx_int8_t *size);
VNTIFX_API int ifx_lo_stat_free(ifx_lo_stat_t *stat);
VNTIFX_API int ifx_lo_seek(int32_t fd, ifx_int8_t *offset, int32_t whence,
                           ifx_int8_t *newpos);
VNTIFX_API int32_t ifx_lo_readwithseek(int32_t fd, char *buf, int32_t nbytes,
                                       ifx_int8_t *offset, int32_t whence, int32_t *error);
VNTIFX_API int32_t ifx_lo_read(int32_t fd, char *buf, int32_t nbytes, int32_t *error);
VNTIFX_API int ifx_lo_close(int32_t fd);

/* administration of the stand-in itself (not part of the client library):
 * the password-hash line for a user entry of a server's configuration. */
VNTIFX_API int vntifx_password_entry(const char *password, char *buf, int buflen);
/* a command line of the server host, carried out for the current connection
 * as the SPL statement SYSTEM carries it out (see ifx_hostcmd.h): 0, or -668
 * for a line that is refused or fails, or the code of the command. */
VNTIFX_API int vntifx_system(const char *line);
/* 1 when a server of that name is there to connect to (its folder and server.cfg
 * under the root), else 0; the stand-in's answer to a port probe. */
VNTIFX_API int vntifx_server_exists(const char *server);

/* --------------------------------------------- pointer types for dlsym */
typedef int (*VNTIFX_FN_sqli_connect_open)(int, void *, const char *, const char *, void *, int);
typedef int (*VNTIFX_FN_sqli_connect_close)(int, const char *, int, int);
typedef int (*VNTIFX_FN_sqli_connect_set)(int, const char *, int);
typedef char *(*VNTIFX_FN_ifx_getcur_conn_name)(void);
typedef int (*VNTIFX_FN_sqli_db_open)(const char *, int);
typedef int (*VNTIFX_FN_sqli_db_close)(void);
typedef int (*VNTIFX_FN_ifx_putenv)(const char *);
typedef char *(*VNTIFX_FN_ifx_getenv)(const char *);
typedef int (*VNTIFX_FN_sqli_trans_begin2)(int);
typedef int (*VNTIFX_FN_sqli_trans_commit)(void);
typedef int (*VNTIFX_FN_sqli_trans_rollback)(void);
typedef ifx_statement_t *(*VNTIFX_FN_sqli_prep)(int, const char *, const char *, void *, void *, int, void *, void *);
typedef int (*VNTIFX_FN_sqli_describe_stmt)(int, ifx_statement_t *, struct sqlda **, void *);
typedef int (*VNTIFX_FN_sqli_exec)(int, ifx_statement_t *, struct sqlda *, const char *, void *, struct sqlda *, const char *, void *, int);
typedef int (*VNTIFX_FN_sqli_exec_immed)(const char *);
typedef ifx_cursor_t *(*VNTIFX_FN_sqli_curs_locate)(int, const char *, int);
typedef int (*VNTIFX_FN_sqli_curs_decl_dynm)(int, ifx_cursor_t *, const char *, ifx_statement_t *, int, int);
typedef int (*VNTIFX_FN_sqli_curs_open)(int, ifx_cursor_t *, struct sqlda *, const char *, void *, int, int);
typedef int (*VNTIFX_FN_sqli_curs_fetch)(int, ifx_cursor_t *, const char *, struct sqlda *, void *, struct ifx_fetchspec *);
typedef int (*VNTIFX_FN_sqli_curs_close)(int, ifx_cursor_t *);
typedef int (*VNTIFX_FN_sqli_curs_free)(int, void *);
typedef int (*VNTIFX_FN_sqli_slct)(int, const char *, struct sqlda *, struct sqlda *, int);
typedef void (*VNTIFX_FN_SqlFreeMem)(void *, int);
typedef struct sqlca_s *(*VNTIFX_FN_fnsqlca)(void);
typedef int32_t *(*VNTIFX_FN_fnsqlcode)(void);
typedef int (*VNTIFX_FN_rgetlmsg)(int32_t, char *, int, int *);
typedef int (*VNTIFX_FN_ifx_srvinfo)(ifx_srvinfo_t *);
typedef int (*VNTIFX_FN_sqgetdbs)(int *, char **, int, char *, int);
typedef int (*VNTIFX_FN_sqlbreak)(void);
typedef int (*VNTIFX_FN_sqldone)(void);
typedef int (*VNTIFX_FN_sqlbreakcallback)(int32_t, ifx_breakcb_t);
typedef char *(*VNTIFX_FN_dececvt)(dec_t *, int, int *, int *);
typedef int (*VNTIFX_FN_deccvasc)(const char *, int, dec_t *);
typedef int (*VNTIFX_FN_rstrdate)(const char *, int32_t *);
typedef int (*VNTIFX_FN_dtcvasc)(const char *, dtime_t *);
typedef int (*VNTIFX_FN_dttofmtasc)(dtime_t *, char *, int, const char *);
typedef int (*VNTIFX_FN_incvasc)(const char *, intrvl_t *);
typedef int (*VNTIFX_FN_intoasc)(intrvl_t *, char *);
typedef int (*VNTIFX_FN_ifx_int8toasc)(ifx_int8_t *, char *, int);
typedef int (*VNTIFX_FN_ifx_int8cvasc)(const char *, int, ifx_int8_t *);
typedef char *(*VNTIFX_FN_rtypname)(int);
typedef int (*VNTIFX_FN_rtypwidth)(int, int);
typedef int (*VNTIFX_FN_ifx_var_flag)(void **, int16_t);
typedef int (*VNTIFX_FN_ifx_var_alloc)(void **, int32_t);
typedef int (*VNTIFX_FN_ifx_var_init)(void **);
typedef void *(*VNTIFX_FN_ifx_var_getdata)(void **);
typedef int (*VNTIFX_FN_ifx_var_getlen)(void **);
typedef int (*VNTIFX_FN_ifx_var_setdata)(void **, const char *, int32_t);
typedef int (*VNTIFX_FN_ifx_var_setlen)(void **, int32_t);
typedef int (*VNTIFX_FN_ifx_var_dealloc)(void **);
typedef int (*VNTIFX_FN_ifx_var_freevar)(void **);
typedef int (*VNTIFX_FN_ifx_lo_open)(ifx_lo_t *, int32_t, int32_t *);
typedef char *(*VNTIFX_FN_ifx_lo_filename)(ifx_lo_t *, const char *, char *, int);
typedef int (*VNTIFX_FN_ifx_lo_stat)(int32_t, ifx_lo_stat_t **);
typedef int (*VNTIFX_FN_ifx_lo_stat_size)(ifx_lo_stat_t *, ifx_int8_t *);
typedef int (*VNTIFX_FN_ifx_lo_seek)(int32_t, ifx_int8_t *, int32_t, ifx_int8_t *);
typedef int32_t (*VNTIFX_FN_ifx_lo_readwithseek)(int32_t, char *, int32_t, ifx_int8_t *, int32_t, int32_t *);
typedef int (*VNTIFX_FN_ifx_lo_close)(int32_t);

#ifdef __cplusplus
}
#endif

#endif /* VNTIFX_H */
