select id, cnpj, inscricao_estadual, data_inicial, data_final, livro_inicial, folha_inicial,
       livro_final, folha_final, emitido_em, usuario, situacao, folha_encerramento, sha256,
       codigo_verificacao, arquivo
  from koral.emissao_oficial_livro
 where situacao = 'C'
   and data_inicial <= cast(:data_final as date)
   and data_final >= cast(:data_inicial as date)
 order by cnpj, inscricao_estadual, data_inicial, id
