insert into temp.clausula_in (chave, caracter)
values (:CHAVE, :DADOS)
