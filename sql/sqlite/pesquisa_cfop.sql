SELECT DISTINCT CAST(codigo_natureza_operacao AS INTEGER) CFOP,
nome "Descrição",
'Entrada' "Operação"
FROM koral_mat.natureza_operacao
WHERE ativo = 1
AND operacao = 'E'
ORDER BY CFOP
