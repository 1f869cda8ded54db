insert into koral.clausula_in (chave, data)
values (:CHAVE, :DADOS)
