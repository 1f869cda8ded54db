delete from koral.koral_session where name like '*BDE*%'
