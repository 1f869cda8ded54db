create index if not exists temp.clausula_in_chave on clausula_in (chave)
