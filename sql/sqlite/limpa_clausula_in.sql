delete from temp.clausula_in where chave = :Chave
