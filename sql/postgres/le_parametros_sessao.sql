select * from koral.koral_session where name like '*BDE*%' order by n_value
