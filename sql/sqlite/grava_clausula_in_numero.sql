insert into temp.clausula_in (chave, numero)
values (:CHAVE, :DADOS)
