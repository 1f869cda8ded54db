insert into koral.clausula_in (chave, numero)
values (:CHAVE, :DADOS)
