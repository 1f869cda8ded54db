select codigo_empresa, endereco, cidade, uf, cep, nire, data_nire, responsavel, cpf_responsavel,
       contador, crc_contador, cpf_contador, local_assinatura
  from koral.dados_termo_livro
 where codigo_empresa = :codigo_empresa
