delete from koral.clausula_in where chave = :Chave
