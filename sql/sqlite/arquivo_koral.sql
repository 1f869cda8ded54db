select file arquivo from pragma_database_list where name = 'koral'
