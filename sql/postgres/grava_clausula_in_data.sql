insert into koral.clausula_in (chave, data)
values (:CHAVE, cast(:DADOS as date))
