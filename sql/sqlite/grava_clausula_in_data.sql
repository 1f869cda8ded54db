insert into temp.clausula_in (chave, data)
values (:CHAVE, :DADOS)
