SELECT {coluna} FROM {tabela} WHERE {chave} = :1
AND ({condicao})
