delete from koral.koral_session where substr(name, 1, 5) = '*BDE*'
