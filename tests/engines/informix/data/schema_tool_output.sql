{ DATABASE workshop  delimiter | }

grant dba to "informix";
grant resource to "alice";
create role "clerk" ;
create role "auditor" ;


{ TABLE "informix".customer row size = 116 number of columns = 6 index size = 27 }

create table "informix".customer 
  (
    customer_num serial not null ,
    fname char(15),
    lname char(15) not null ,
    company varchar(40),
    phone char(18),
    since date,
    primary key (customer_num)  constraint "informix".pk_customer
  );

revoke all on "informix".customer from "public" as "informix";

{ TABLE "informix".orders row size = 224 number of columns = 6 index size = 18 }

create table "informix".orders 
  (
    order_num serial not null ,
    customer_num integer not null ,
    order_date date,
    total money(10,2) 
        default 0.00,
    shipped char(1) 
        default 'n',
    note lvarchar(200),
    
    check (total >= 0.00 ) constraint "informix".ck_orders_total,
    primary key (order_num)  constraint "informix".pk_orders
  );

revoke all on "informix".orders from "public" as "informix";

{ TABLE "informix".order_log row size = 31 number of columns = 4 index size = 0 }

create table "informix".order_log 
  (
    order_num integer,
    old_total money(10,2),
    new_total money(10,2),
    changed datetime year to second
  );

revoke all on "informix".order_log from "public" as "informix";

{ TABLE "alice".notes row size = 137 number of columns = 3 index size = 9 }

create table "alice".notes 
  (
    customer_num integer not null ,
    written datetime year to minute,
    body varchar(120,10)
  );

revoke all on "alice".notes from "public" as "alice";

create view "informix".open_orders (order_num,customer_num,total) as 
  select x0.order_num ,x0.customer_num ,x0.total from "informix".orders 
    x0 where (x0.shipped = 'n' ) ;

create view "alice".customer_notes (customer_num,lname,body) as 
  select x0.customer_num ,x0.lname ,x1.body from "informix".customer 
    x0 ,"alice".notes x1 where (x0.customer_num = x1.customer_num ) ;

create synonym "informix".clients for "informix".customer;
create synonym "informix".exchange_rates for stores@ol_remote:"informix".rates;

create sequence "informix".ticket_seq increment by 5 start with 100 maxvalue 999999 minvalue 1 cache 20 order;

create procedure "informix".add_order(cnum integer, amount money(10,2))
  returning integer;
  define onum integer;
  insert into "informix".orders (order_num, customer_num, order_date, total)
      values (0, cnum, today, amount);
  let onum = dbinfo('sqlca.sqlerrd1');
  return onum;
end procedure;

create function "alice".order_count(cnum integer)
  returning integer;
  define n integer;
  select count(*) into n from "informix".orders where customer_num = cnum;
  return n;
end function;

grant select on "informix".customer to "public" as "informix";
grant update(phone) on "informix".customer to "alice" as "informix";
grant select,update,insert,delete,index on "informix".orders to "alice" as "informix";
grant select on "informix".orders to "clerk" as "informix";
grant select on "informix".open_orders to "public" as "informix";
grant select on "alice".notes to "informix" as "alice";
grant execute on "informix".add_order to "clerk" as "informix";
revoke execute on function "informix".add_order (integer,money) from "public" as "informix";
grant "clerk" to "alice";
grant "auditor" to "clerk" with grant option;

create unique index "informix".ix_customer_phone on "informix".customer 
    (phone) using btree ;
create index "informix".ix_orders_date on "informix".orders (order_date 
    desc,customer_num) using btree ;
create cluster index "alice".ix_notes_customer on "alice".notes 
    (customer_num) using btree ;

alter table "informix".orders add constraint (foreign key (customer_num) 
    references "informix".customer  constraint "informix".fk_orders_customer);
alter table "alice".notes add constraint (foreign key (customer_num) 
    references "informix".customer  on delete cascade constraint "alice".fk_notes_customer);

create trigger "informix".orders_total update of total on "informix".orders 
    referencing old as pre new as post
    for each row
        (
        insert into "informix".order_log (order_num,old_total,new_total,changed) 
    values (post.order_num ,pre.total ,post.total ,CURRENT year to second ));

insert into "informix".customer values (0, 'Ida', 'Brandt', 'Brandt & Sohn', '030 555 0101', mdy(4, 3, 2001));
insert into "informix".customer values (0, 'Jo', 'O''Neill', 'a|b\c', null, null);
insert into "informix".customer (customer_num, lname, company) values (10, 'Weiss', '');
insert into "informix".orders (order_num, customer_num, order_date, total, note)
    values (0, 1, mdy(12, 31, 2019), 125.50, 'two lines:
the second');
insert into "informix".orders (order_num, customer_num, total, shipped) values (0, 2, 0.00, 'y');
insert into "alice".notes values (1, datetime(2020-02-29 23:59) year to minute, 'leap day');
insert into "alice".notes values (10, null, '  blanks before and after  ');
update "informix".orders set total = 99.95 where order_num = 1;
