insert into koral.clausula_in (chave, caracter)
values (:CHAVE, :DADOS)
